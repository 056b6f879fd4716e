#!/usr/bin/env bash
# The main window's controls by mouse, in the real program on a virtual
# display: Play, the tempo wheel's increment button twice, the pitch wheel's
# menu, A and B while the song plays, then the loop button; after Ctrl+Q the
# song's tempo, pitch and loop are in the store. The points come from the
# window's own layout at the size the journey sets.
#
# views_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="journey.views"
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 30 sine 440 gain -12

start_display_and_bus

position() { mpris Position | awk '/int64/ { printf "%.3f", $3 / 1000000 }'; }
position_past() { awk -v p="$(position)" -v t="$1" 'BEGIN { exit !(p != "" && p >= t) }'; }

"$program" "$work/song.wav" > "$work/run1.log" 2>&1 &
practyx=$!
pids+=($practyx)
window=""
end=$((SECONDS + 30 * patience))
until [ -n "$window" ]; do
  window=$(main_window) || true
  [ $SECONDS -lt $end ] || fail "no window"
  [ -n "$window" ] || sleep 0.2
done
wait_for 60 title_is song || fail "MPRIS title is not the song's"

# The import's results come in a modal alert: answered first.
wait_for 20 has_alert || fail "no import results"
xdotool windowfocus --sync "$(other_window)"
xdotool key --clearmodifiers Return
wait_for 10 no_alert || fail "the import results stayed"

# The size the layout is read at.
width=900 height=640
xdotool windowsize --sync "$window" $width $height
sleep 0.5
names="playButton tempoIncrementButton pitchWheel loopAButton loopBButton loopTypeButton"
QT_QPA_PLATFORM=xcb "$layout_tool" $width $height $names > "$work/layout" 2> "$work/layout.log" \
  || fail "the layout lacks a control: $(cat "$work/layout")"
click() { xdotool mousemove --window "$window" $(at "$1") click "${2:-1}"; }

# Play.
wait_for 30 bash -c "$(declare -f mpris status_is); status_is Stopped || status_is Paused" || true
click playButton
wait_for 20 status_is Playing || fail "Play did not play: $(mpris PlaybackStatus)"

# The tempo wheel's increment button twice: +10 %.
click tempoIncrementButton
sleep 0.3
click tempoIncrementButton
wait_for 20 rate_is 1.1 || fail "two increments did not set the rate to 1.1: $(mpris Rate)"

# The pitch wheel's menu, its +12 item (the sixth).
click pitchWheel 3
sleep 0.5
xdotool key --clearmodifiers Down Down Down Down Down Down Return
sleep 0.3

# A at about 2 s and B at about 5 s of the song, then the loop on. The
# song plays from where it was: start it again from the beginning.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers shift+Home
reach() {
  local near=$1 end=$((SECONDS + 30 * patience))
  until position_past "$near"; do
    [ $SECONDS -lt $end ] || fail "the playhead did not reach $near s: $(position)"
    sleep 0.05
  done
}
# Each end is the playhead at the click: between what the desktop heard just
# before and just after it (the time a click takes on a busy machine is not
# the program's).
reach 2.0
a_from=$(position); click loopAButton; a_to=$(position)
reach 5.0
b_from=$(position); click loopBButton; b_to=$(position)
click loopTypeButton
sleep 0.5
ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/shot.png" -y || fail "no screenshot"
[ -n "${JOURNEY_SHOT:-}" ] && cp "$work/shot.png" "$JOURNEY_SHOT"
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"

store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
table_like() { sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%$1'" | head -1; }
column_like() { sqlite3 "$store" "select name from pragma_table_info('$1') where upper(name) like '%$2'" | head -1; }
params=$(table_like PLAYBACKPARAMS)
songs_table=$(table_like MEDIAITEMLOCALDATA)
tempo=$(column_like "$params" TEMPO); pitch=$(column_like "$params" PITCH)
loop_a=$(column_like "$songs_table" LOOPPOSITIONA); loop_b=$(column_like "$songs_table" LOOPPOSITIONB)
loop_on=$(column_like "$songs_table" LOOPENABLED)
[ "$(sqlite3 "$store" "select count(*) from $params where abs($tempo - 10) < 0.01 and abs($pitch - 12) < 0.01")" -ge 1 ] \
  || fail "no stored tempo 10 and pitch 12: $(sqlite3 "$store" "select $tempo, $pitch from $params")"
[ "$(sqlite3 "$store" "select count(*) from $songs_table where $loop_a between $a_from - 0.3 and $a_to + 0.3
  and $loop_b between $b_from - 0.3 and $b_to + 0.3 and $loop_a >= 1.7 and $loop_on = 1")" -ge 1 ] \
  || fail "no stored loop on, A in $a_from–$a_to s, B in $b_from–$b_to s: $(sqlite3 "$store" "select $loop_a, $loop_b, $loop_on from $songs_table")"
echo "journey.views: all steps held"
