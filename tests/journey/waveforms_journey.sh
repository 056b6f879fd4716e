#!/usr/bin/env bash
# The two waveforms of the main window following playback, in the real
# program on a virtual display: both show the waveform colour; two seconds
# after Space the overview's playhead has moved by two seconds of its scale
# and the zoomed waveform has moved left under the fixed playhead line by two
# seconds of 0.009 s a point (paused there, so that picture and position
# agree); a drag on the seconds ruler from 3 s to 6 s
# sets the loop, which the store holds, on, after Ctrl+Q. Points come from
# the window's own layout at the size the journey sets.
#
# waveforms_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="journey.waveforms"
source "$(dirname "$0")/common.sh"

# Loud and quiet sections, so that the waveform has a shape to follow.
sox -q -n -r 44100 -c 2 "$work/loud.wav" synth 3 sine 440 gain -3
sox -q -n -r 44100 -c 2 "$work/quiet.wav" synth 2 sine 660 gain -24
sox -q "$work/loud.wav" "$work/quiet.wav" "$work/loud.wav" "$work/quiet.wav" "$work/loud.wav" \
  "$work/quiet.wav" "$work/loud.wav" "$work/quiet.wav" "$work/song.wav"
duration=20

start_display_and_bus

position() { mpris Position | awk '/int64/ { printf "%.3f", $3 / 1000000 }'; }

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
wait_for 20 has_alert || fail "no import results"
xdotool windowfocus --sync "$(other_window)"
xdotool key --clearmodifiers Return
wait_for 10 no_alert || fail "the import results stayed"

width=1200 height=700
xdotool windowsize --sync "$window" $width $height
xdotool windowmove --sync "$window" 0 0
sleep 1
names="overviewGradient zoomedScrollView secondsRuler playheadVerticalLine"
QT_QPA_PLATFORM=xcb "$layout_tool" $width $height $names > "$work/layout" 2> "$work/layout.log" \
  || fail "the layout lacks a view: $(cat "$work/layout")"
# centre x, centre y, left, top of a view in the window; the window's origin on the screen.
field() { awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$work/layout"; }
eval "$(xdotool getwindowgeometry --shell "$window")"
origin_x=$X origin_y=$Y

shot() { ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$1" -y || fail "no screenshot"; }
# Region arguments for the analysis: left top width height on the screen.
region() {
  local cx cy left top
  cx=$(field "$1" 2) cy=$(field "$1" 3) left=$(field "$1" 4) top=$(field "$1" 5)
  echo $((origin_x + left)) $((origin_y + top)) $((2 * (cx - left))) $((2 * (cy - top)))
}
overview=$(region overviewGradient)
zoomed=$(region zoomedScrollView)

# Waits until the waveform is drawn (analysis comes after the import).
analyse() { python3 "$(dirname "$0")/waveform_shots.py" "$@"; }
drawn() { shot "$work/shot1.png"; analyse colour "$work/shot1.png" $overview && analyse colour "$work/shot1.png" $zoomed; }
wait_for 40 drawn || fail "no waveform colour in both waveforms"

xdotool windowfocus --sync "$window"
p1=$(position)
shot "$work/shot1.png"
xdotool key --clearmodifiers space
wait_for 20 status_is Playing || fail "Space did not play: $(mpris PlaybackStatus)"
sleep 2
# Paused, so that the picture and the position read are of the same moment
# (a screenshot takes longer than a frame on a busy machine).
xdotool key --clearmodifiers space
wait_for 20 bash -c "$(declare -f mpris status_is); status_is Paused || status_is Stopped" || fail "Space did not pause"
# The pause fades out first: on a loaded machine the status can turn before
# the position's last step, so read it until it holds still.
p2=$(position)
for _ in $(seq 20); do
  sleep 0.25
  now=$(position)
  [ "$now" = "$p2" ] && break
  p2=$now
done
# The overview's scale: the song over the strip's width less its margins.
overview_width=$(echo $overview | awk '{ print $3 }')
overview_scale=$(awk -v d=$duration -v w="$overview_width" 'BEGIN { print d / (w - 50) }')
# Paused, the picture comes to the position read; a loaded machine paints it
# late, and under the sanitizers the published position has been seen to
# settle later than the picture: each try reads it again.
reread_position() {
  local now
  now=$(position) || true
  [ -z "$now" ] || p2=$now
}
overview_follows() {
  reread_position
  shot "$work/shot2.png" && analyse overview "$work/shot1.png" "$work/shot2.png" $overview "$p1" "$p2" "$overview_scale"
}
zoomed_follows() {
  reread_position
  shot "$work/shot2.png" && analyse zoomed "$work/shot1.png" "$work/shot2.png" $zoomed "$p1" "$p2" 0.009
}
wait_for 10 overview_follows || fail "the overview's playhead did not follow ($p1 → $p2 s)"
wait_for 10 zoomed_follows || fail "the zoomed waveform did not follow ($p1 → $p2 s)"
[ -n "${JOURNEY_SHOT:-}" ] && cp "$work/shot2.png" "$JOURNEY_SHOT"

# Paused: the zoomed view stands on the position; drag 3 s → 6 s on the ruler.
p=$p2
ruler_left=$(field secondsRuler 4) ruler_cx=$(field secondsRuler 2) ruler_cy=$(field secondsRuler 3)
ruler_width=$((2 * (ruler_cx - ruler_left)))
x_of() { awk -v l="$ruler_left" -v w="$ruler_width" -v p="$p" -v t="$1" \
  'BEGIN { printf "%d", l + (w % 2 ? (w + 1) / 2 : w / 2) + (t - p) / 0.009 }'; }
x3=$(x_of 3) x6=$(x_of 6)
xdotool mousemove --window "$window" "$x3" "$ruler_cy" mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove --window "$window" $((x3 + (x6 - x3) * step / 6)) "$ruler_cy"
  sleep 0.05
done
xdotool mouseup 1
sleep 1
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"

store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
table_like() { sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%$1'" | head -1; }
column_like() { sqlite3 "$store" "select name from pragma_table_info('$1') where upper(name) like '%$2'" | head -1; }
songs_table=$(table_like MEDIAITEMLOCALDATA)
loop_a=$(column_like "$songs_table" LOOPPOSITIONA); loop_b=$(column_like "$songs_table" LOOPPOSITIONB)
loop_on=$(column_like "$songs_table" LOOPENABLED)
[ "$(sqlite3 "$store" "select count(*) from $songs_table where abs($loop_a - 3) <= 0.1 and abs($loop_b - 6) <= 0.1
  and $loop_on = 1")" -ge 1 ] \
  || fail "no stored loop 3–6 s on (paused at $p s): $(sqlite3 "$store" "select $loop_a, $loop_b, $loop_on from $songs_table")"
echo "journey.waveforms: all steps held"
