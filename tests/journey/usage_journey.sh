#!/usr/bin/env bash
# Usage events in the real program on a virtual display, against a loopback
# event service named in the services file. Without consent a run with a
# song reaches the service not once and leaves no event file. Opting in on
# the Register pane (keyboard only) makes the next run's song a signed track
# event at the service. With the service down the event waits in the event
# file; with the service back the next start sends it and the file is gone.
#
# usage_journey.sh <Practyx binary> <usage_serve binary>
set -euo pipefail

program=$1
serve=$2
journey="journey.usage"
source "$(dirname "$0")/common.sh"

command -v sox > /dev/null || { echo "$journey: skipped: sox is not installed"; exit 77; }
command -v openssl > /dev/null || { echo "$journey: skipped: openssl is not installed"; exit 77; }
# A song of its own for each run that opens one: opening a song the library
# holds already asks about it, which is not this journey's business.
for name in song second third; do
  sox -q -n -r 44100 -c 2 "$work/$name.wav" synth 60 sine 440 gain -12
done

key="journey-signing-key-5d1e"
log="$work/events.log"
events_file="$XDG_CACHE_HOME/Practyx/ORBEvents.txt"
: > "$log"

serve_on() { # <port>
  rm -f "$work/port"
  "$serve" "$work/ca.pem" "$log" "$1" > "$work/port" 2> "$work/serve.log" &
  server=$!
  pids+=($server)
  wait_for 60 test -s "$work/port" || fail "no event service"
  port=$(head -1 "$work/port")
}
serve_on 0
mkdir -p "$XDG_CONFIG_HOME/Practyx/Practyx"
printf '{"origins": {"eventEndpoint": "https://localhost:%s"}, "values": {"accountSigningKey": "%s"}, "certificateAuthorityFile": "%s"}\n' \
  "$port" "$key" "$work/ca.pem" > "$XDG_CONFIG_HOME/Practyx/Practyx/services.json"
chmod 600 "$XDG_CONFIG_HOME/Practyx/Practyx/services.json"

start_display_and_bus

has_window() { [ -n "$(window_named "$1")" ]; }
posts() { grep -c '^POST /api/v1 ' "$log" || true; }
# A track event whose signature is the HMAC-SHA1 of its body with the key.
signed_track_events() {
  local method target signature body n=0
  while read -r method target signature body; do
    [[ "$body" == *'"target":"media_item"'* ]] || continue
    local expected
    expected="sha1=$(printf '%s' "$body" | openssl dgst -sha1 -hmac "$key" | awk '{print $NF}')"
    [ "$signature" = "$expected" ] && n=$((n + 1))
  done < "$log"
  echo "$n"
}
has_track_events() { [ "$(signed_track_events)" -ge "$1" ]; }
# The import's results, when the song was new to the library.
answer_import() {
  local alert
  wait_for 10 has_window "Import Results" || return 0
  alert=$(await_window_named "Import Results") || fail "no Import Results window"
  xdotool windowfocus --sync "$alert"
  xdotool key --clearmodifiers Return
  wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Import Results\$' > /dev/null 2>&1" \
    || fail "the import results stayed"
}
gone() { ! kill -0 "$practyx" 2> /dev/null; }
quit() {
  key_until 10 "$window" ctrl+q gone || { shoot not_quit; fail "Ctrl+Q did not end the program ($1)"; }
  await_exit "$1" || fail "Ctrl+Q did not end the program with 0 ($1)"
}
shoot() {
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y || fail "no screenshot"
  if [ -n "${JOURNEY_SHOT_DIR:-}" ]; then cp "$work/$1.png" "$JOURNEY_SHOT_DIR/"; fi
}

# 1. No consent: 30 s with a song and nothing reaches the service.
start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
wait_for 20 title_is song || fail "the song was not loaded"
answer_import
# Watched for 30 s, three of the uploader's ticks: nothing may arrive.
! wait_for 30 bash -c "grep -q '^POST ' '$log'" || fail "the service was reached without consent: $(cat "$log")"
quit "the first run"
[ "$(posts)" = 0 ] || fail "the service was reached without consent: $(cat "$log")"
[ ! -e "$events_file" ] || fail "an event file was written without consent"

# 2. Opting in on the Register pane, by keyboard.
start "$work/run2.log"
window=$(await_main_window) || fail "no window at the second start"
key_until 10 "$window" ctrl+comma has_window Playback || fail "Ctrl+, did not open the preferences"
prefs=$(await_window_named Playback) || fail "no Playback window"
key_until 10 "$prefs" ctrl+Prior has_window Register || fail "Ctrl+PageUp did not reach the Register pane"
prefs=$(await_window_named Register) || fail "no Register window"
xdotool windowfocus --sync "$prefs"
sleep 0.3
# From the e-mail field: the password field, the tabs, then the check box
# (the buttons are off while the fields are empty).
xdotool key --clearmodifiers Tab Tab Tab space
wait_for 10 grep -q "usageEventsEnabled" "$XDG_CONFIG_HOME/Practyx/defaults.plist" \
  || fail "the consent was not stored"
xdotool windowraise "$prefs" 2>/dev/null || true
shoot opted_in
quit "the opt-in run"

# 3. With consent the song goes out as a signed track event. The events
# saved at the last exit go first, one a tick.
start "$work/run3.log" "$work/second.wav"
window=$(await_main_window) || fail "no window at the third start"
wait_for 20 title_is second || fail "the song was not loaded at the third start"
answer_import
wait_for 40 has_track_events 1 || fail "no signed track event reached the service: $(cat "$log")"
quit "the sending run"

# 4. The service down: the song's event waits in the file.
kill "$server"
wait "$server" 2>/dev/null || true
start "$work/run4.log" "$work/third.wav"
window=$(await_main_window) || fail "no window at the fourth start"
wait_for 20 title_is third || fail "the song was not loaded at the fourth start"
answer_import
quit "the offline run"
[ -s "$events_file" ] || fail "no event file after a run without the service"
grep -aq media_item "$events_file" || fail "the event file holds no track event"

# 5. The service back: the saved event arrives and the file is gone.
serve_on "$port"
start "$work/run5.log"
window=$(await_main_window) || fail "no window at the fifth start"
wait_for 40 has_track_events 2 || fail "the saved track event did not arrive: $(cat "$log")"
[ ! -e "$events_file" ] || fail "the event file is still there"
quit "the last run"
echo "$journey: all steps held"
