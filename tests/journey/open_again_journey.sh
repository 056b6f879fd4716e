#!/usr/bin/env bash
# A song opened with the program, its results answered, then handed to the
# running copy again: the "File Exists" question is the one window up (the
# import's progress waits behind it instead of covering it), and Ctrl+Q
# pressed on the question ends the program with 0. Then a song whose file
# name is no UTF-8 ("caf" and the byte E9), opened with the program: it plays
# under its name with a replacement character, its file left where it was.
#
# open_again_journey.sh <Practyx binary>
set -euo pipefail

program=$1
journey="journey.open_again"
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 5 sine 440 gain -12
start_display_and_bus

start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 title_is song || fail "MPRIS title is not the song's"
wait_for 20 has_alert || fail "no import results"
xdotool windowfocus --sync "$(other_window)"
xdotool key --clearmodifiers Return
wait_for 10 no_alert || fail "the import results stayed"

"$program" "$work/song.wav" > "$work/run2.log" 2>&1 || fail "handing the song over failed"
question=$(await_window_named "File Exists" 30) || fail "no \"File Exists\" question for the song opened again"
sleep 1
shown=$(xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" || true)
[ "$shown" = "$question" ] || fail "besides the question, other windows are up: $(for w in $shown; do xdotool getwindowname "$w"; done | paste -sd, -)"

xdotool windowfocus --sync "$question"
xdotool key --clearmodifiers ctrl+q
await_exit "Ctrl+Q on the question" || fail "Ctrl+Q on the question did not end the program with 0"

bytes_name="$work/caf$(printf '\xe9').wav"
cp "$work/song.wav" "$bytes_name"
start "$work/run3.log" "$bytes_name"
window=$(await_main_window) || fail "no window for the song named in bytes"
wait_for 60 title_is "caf$(printf '\xef\xbf\xbd')" || fail "the song named in bytes did not open: $(mpris Metadata)"
# The import's results (and any other alert) answered with Return.
for answer in 1 2 3; do
  wait_for 10 has_alert || break
  alert=$(other_window)
  echo "answered: $(xdotool getwindowname "$alert")"
  xdotool windowfocus --sync "$alert"
  xdotool key --clearmodifiers Return
  wait_for 10 window_gone "$alert" || fail "an alert stayed: $(xdotool getwindowname "$alert")"
done
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+q
await_exit "Ctrl+Q after the song named in bytes" || fail "Ctrl+Q did not end the program with 0"
[ -f "$bytes_name" ] || fail "the song named in bytes is gone from its folder"
echo "journey.open_again: all steps held"
