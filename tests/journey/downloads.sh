#!/usr/bin/env bash
# Download links as a musician meets them: the real binary on a virtual X
# server with a private session bus and a scratch home, a loopback HTTPS
# server whose authority a services file names. A link handed to the running
# program is asked about and, on Return, imported; one declined with Escape
# fetches nothing; one cut short by quitting starts again at the next launch
# and is imported without a question.
#
# downloads.sh <Practyx binary> <https_serve binary>
set -euo pipefail

program=$1
serve=$2
journey="downloads journey"
source "$(dirname "$0")/common.sh"

# The server's folder: two songs and one that stalls half-way.
mkdir -p "$work/srv"
sox -q -n -r 44100 -c 2 "$work/srv/song.wav" synth 5 sine 440 gain -12
sox -q -n -r 44100 -c 2 "$work/srv/declined.wav" synth 5 sine 550 gain -12
sox -q -n -r 44100 -c 2 "$work/srv/stall.wav" synth 5 sine 660 gain -12
touch "$work/srv/stall.wav.stall"

serve_start() {
  "$serve" "$work/srv" "$work/ca.pem" "$@" > "$work/port" 2> "$work/serve.log" &
  server=$!
  pids+=($server)
  wait_for 60 test -s "$work/port" || fail "no server"
  port=$(head -1 "$work/port")
}
serve_start
asked() { grep -qx "$1" "$work/srv/requests.log" 2>/dev/null; }

mkdir -p "$XDG_CONFIG_HOME/Practyx/Practyx"
printf '{"certificateAuthorityFile": "%s"}\n' "$work/ca.pem" > "$XDG_CONFIG_HOME/Practyx/Practyx/services.json"
chmod 600 "$XDG_CONFIG_HOME/Practyx/Practyx/services.json"

start_display_and_bus

# The library keeps its copy under a name of its own ("song 2" beside "song"), so
# the title is the song's name with or without the number it adds.
title_is() { mpris Metadata | grep -A1 '"xesam:title"' | grep -qE "\"$1( [0-9]+)?\""; }

answer() {
  local alert
  wait_for 20 has_alert || fail "no alert to answer with $1"
  alert=$(other_window)
  # The import's results follow a download at once: what goes is this alert.
  key_until 4 "$alert" "$1" window_gone "$alert" || fail "the alert stayed after $1"
}
link() { "$program" "practyx-dl:?action=download-song&songurl=https://127.0.0.1:$port/$1" > "$work/run-link.log" 2>&1 || fail "handing over $1 failed"; }

# 1. A link handed to the running program: the question names the file and
#    the host; Return downloads and imports it.
start "$work/run1.log"
window=$(await_main_window) || fail "no window"
link song.wav
wait_for 30 grep -q 'Asking before a download: song.wav from 127.0.0.1' "$work/run1.log" || fail "no question for song.wav"
answer Return
wait_for 60 title_is song || fail "MPRIS title is not the downloaded song's"
# The server writes what it was asked for a tenth of a second later.
wait_for 5 asked /song.wav || fail "the server never saw the song asked for"
# The import's results.
answer Return

# 2. Escape declines: nothing reaches the server.
link declined.wav
wait_for 30 grep -q 'Asking before a download: declined.wav from 127.0.0.1' "$work/run1.log" || fail "no question for declined.wav"
answer Escape
sleep 1
asked /declined.wav && fail "a declined link was fetched"

# 3. A download cut short by quitting starts again at the next launch,
#    without a question, once the server answers in full.
link stall.wav
wait_for 30 grep -q 'Asking before a download: stall.wav from 127.0.0.1' "$work/run1.log" || fail "no question for stall.wav"
answer Return
wait_for 30 asked /stall.wav || fail "the stalled song was never asked for"
xdotool windowfocus --sync "$window"; xdotool mousemove --window "$window" 400 250 click 1; sleep 0.3
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
kill "$server"; wait "$server" 2>/dev/null || true
rm "$work/srv/stall.wav.stall" "$work/srv/requests.log" "$work/port"
serve_start "$port"
start "$work/run2.log"
window=$(await_main_window) || fail "no window after restart"
wait_for 30 asked /stall.wav || fail "the cut download did not start again"
grep -q 'Asking before a download' "$work/run2.log" && fail "a restarted download was asked about again"
store_songs() {
  local store table
  store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
  [ -n "$store" ] || return 1
  table=$(sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%MEDIAITEMLOCALDATA'" | head -1)
  [ "$(sqlite3 "$store" "select count(*) from $table")" = "$1" ]
}
wait_for 60 store_songs 2 || fail "the restarted download was not imported"
kill -TERM "$practyx"
wait "$practyx" || true
echo "downloads journey: all steps held"
