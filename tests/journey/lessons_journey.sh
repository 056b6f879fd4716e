#!/usr/bin/env bash
# The Lessons menu as a learner meets it: the real binary on a virtual X
# server with a private session bus and a scratch home, a loopback HTTPS
# server that a services file names as the partner list's home, serving the
# list, a partner's lessons, two pictures and a song. The menu, opened by
# keyboard, holds the partner, its lesson and the lesson's Download, which
# imports the song. After a restart with the server gone, the cached partner
# and lesson are still offered, and Download now reports the failure.
#
# lessons_journey.sh <Practyx binary> <https_serve binary>
set -euo pipefail

program=$1
serve=$2
journey="lessons journey"
source "$(dirname "$0")/common.sh"

mkdir -p "$work/srv"
serve_start() {
  rm -f "$work/port"
  "$serve" "$work/srv" "$work/ca.pem" "$@" > "$work/port" 2> "$work/serve.log" &
  server=$!
  pids+=($server)
  wait_for 60 test -s "$work/port" || fail "no server"
  port=$(head -1 "$work/port")
}
asked() { grep -qx "$1" "$work/srv/requests.log" 2>/dev/null; }

# The server reads its folder when it starts, and the lists name it by its
# port: a first start finds a free port, the second serves the files there.
serve_start
kill "$server"; wait "$server" 2>/dev/null || true
base="https://127.0.0.1:$port"
cat > "$work/srv/partnerData.json" <<JSON
{"partners": [{"name": "Riverside Guitar School", "about": "Weekly lessons",
  "imageURL": "$base/partner.png", "lessonDataURL": "$base/lessons.json"}]}
JSON
cat > "$work/srv/lessons.json" <<JSON
{"lessons": [{"song": "Etude in A", "artistName": "Riverside", "instrument": "Guitar",
  "imageURL": "$base/lesson.png", "songURL": "$base/etude.wav"}]}
JSON
ffmpeg -loglevel error -f lavfi -i color=c=teal:s=48x48 -frames:v 1 "$work/srv/partner.png"
ffmpeg -loglevel error -f lavfi -i color=c=orange:s=40x40 -frames:v 1 "$work/srv/lesson.png"
sox -q -n -r 44100 -c 2 "$work/srv/etude.wav" synth 5 sine 440 gain -12
serve_start "$port"

mkdir -p "$XDG_CONFIG_HOME/Practyx/Practyx"
printf '{"origins": {"partnerList": "%s/partnerData.json"}, "certificateAuthorityFile": "%s"}\n' \
  "$base" "$work/ca.pem" > "$XDG_CONFIG_HOME/Practyx/Practyx/services.json"
chmod 600 "$XDG_CONFIG_HOME/Practyx/Practyx/services.json"

start_display_and_bus

title_is() { mpris Metadata | grep -A1 '"xesam:title"' | grep -qE "\"$1( [0-9]+)?\""; }
shot() {
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y || true
  [ -n "${JOURNEY_SHOT_DIR:-}" ] && cp "$work/$1.png" "$JOURNEY_SHOT_DIR/" || true
}
# The program's other windows: its open menus, alerts.
others() { xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" || true; }
open_menus() { [ "$(others | wc -l)" -ge "$1" ]; }
key() { xdotool key --clearmodifiers "$1"; sleep 0.4; }

# Lessons (Alt+S), the partner's submenu, the lesson's submenu: three menus
# open, the last offering only the song.
open_lesson() {
  xdotool windowfocus --sync "$window"
  sleep 0.3
  key alt+s
  wait_for 10 open_menus 1 || { shot "$1-failed"; fail "$1: Alt+S opened no Lessons menu"; }
  # One partner and one lesson: Down stays on it whether or not it was chosen.
  key Down
  key Right
  wait_for 10 open_menus 2 || fail "$1: the partner has no submenu"
  key Down
  key Right
  wait_for 10 open_menus 3 || fail "$1: the lesson has no submenu"
  shot "$1"
}

# 1. The lists arrive; the menu offers the partner and its lesson; Download imports the song.
start "$work/run1.log"
window=$(await_main_window) || fail "no window"
wait_for 30 asked /partnerData.json || fail "the partner list was never asked for"
wait_for 30 asked /lessons.json || fail "the lessons were never asked for"
wait_for 30 asked /lesson.png || fail "the lesson's picture was never asked for"
open_lesson lessons-menu
key Down
key Return
wait_for 30 asked /etude.wav || fail "Download did not ask for the song"
wait_for 60 title_is etude || fail "MPRIS title is not the lesson's song: $(mpris Metadata)"
# The import may report; Return answers it.
if wait_for 10 open_menus 1; then
  xdotool windowfocus --sync "$(others | tail -1)"
  key Return
fi
xdotool windowfocus --sync "$window"
key ctrl+q
await_exit "Ctrl+Q" || fail "Ctrl+Q did not end the program with 0"

# 2. The server gone: the cached partner and lesson are still there.
kill "$server"; wait "$server" 2>/dev/null || true
start "$work/run2.log"
window=$(await_main_window) || fail "no window after the restart"
sleep 1
open_lesson lessons-menu-cached
key Down
key Return
wait_for 30 open_menus 1 || fail "Download of a song from a server that is gone reported nothing"
kill -TERM "$practyx"
wait "$practyx" || true
echo "lessons journey: all steps held"
