#!/usr/bin/env bash
# Stereo separation in the real program, on a song of three tones: 440 Hz in
# the centre, 150 Hz on the left only and 3 kHz on the right only. The
# stereo-separation mode shows lit cells where each tone sits (band by
# frequency, column by position) while the song plays; "Remove Vocals" darkens
# the centre and keeps the edges; a click in the window keeps only the window
# (solo), a second switches the effect off, and the power button follows each
# step; stopped, every cell goes transparent. Ctrl+Q leaves the preset's values
# in the store with mute off and the effect bypassed, and after a restart the
# panel shows them. Points come from the window's own layout.
#
# stereo_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="journey.stereo"
journey_on_exit() { [ -z "${JOURNEY_SHOTS:-}" ] || cp "$work"/*.png "$work"/run*.log "$JOURNEY_SHOTS/" 2>/dev/null; }
source "$(dirname "$0")/common.sh"
shots="$(dirname "$0")/stereo_shots.py"

# Two and a half minutes: still playing at the last lit check however slowly
# a loaded machine lets the scope agree (a minute ran out under the sanitizers
# beside other journeys, and an ended song lights nothing).
length=150
sox -q -n -r 44100 -c 2 "$work/centre.wav" synth $length sine 440 gain -10
sox -q -n -r 44100 -c 2 "$work/left.wav" synth $length sine 150 gain -10 remix 1 0
sox -q -n -r 44100 -c 2 "$work/right.wav" synth $length sine 3000 gain -10 remix 0 1
sox -q -m "$work/centre.wav" "$work/left.wav" "$work/right.wav" "$work/song.wav"
start_display_and_bus

width=900 height=640
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
click_named() { click $(at "$1"); }
shot() {
  xwd -silent -id "$window" -out "$work/window.xwd" && ffmpeg -loglevel error -y -i "$work/window.xwd" "$work/$1.png" \
    || fail "no window capture"
}
key() { xdotool windowfocus --sync "$window"; xdotool key --clearmodifiers "$@"; }

# 1. The song opened with the program; the import's results answered.
start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 title_is song || fail "MPRIS title is not the song's: $(mpris Metadata)"
if wait_for 20 has_alert; then
  xdotool windowfocus --sync "$(other_window)"
  xdotool key --clearmodifiers Return
  wait_for 10 no_alert || fail "the import results stayed"
fi
xdotool windowsize --sync "$window" $width $height
sleep 0.5
QT_QPA_PLATFORM=xcb "$layout_tool" --app-mode 2 $width $height stereoSeparationButton stereoScope powerButton \
  presetRemoveVocalsButton > "$work/layout" 2> "$work/layout.log" \
  || fail "the layout lacks a control: $(cat "$work/layout")"
read -r scope_x scope_y <<< "$(top_left stereoScope)"
read -r centre_x centre_y <<< "$(at stereoScope)"
scope_w=$((2 * (centre_x - scope_x))) scope_h=$((2 * (centre_y - scope_y)))
read -r power_x power_y <<< "$(top_left powerButton)"

# The cells of the three tones: 440 Hz is band 14, 150 Hz band 9, 3 kHz band
# 22; the centre is column 15, left only column 0, right only column 30.
centre_cell=14:15 left_cell=9:0 right_cell=22:30
cell_state() { python3 "$shots" cells "$work/$1.png" "$scope_x" "$scope_y" "$scope_w" "$scope_h" "$2" | awk '{ print $5 }'; }
cells_are() { # <shot> <centre> <left> <right>
  local c l r
  shot "$1"
  c=$(cell_state "$1" $centre_cell) l=$(cell_state "$1" $left_cell) r=$(cell_state "$1" $right_cell)
  [ "$c $l $r" = "$2 $3 $4" ]
}
# The scope follows the sound a few frames late, and later still on a loaded
# machine: the window is taken again until it agrees, for ten seconds at most.
expect_cells() { # <shot> <centre> <left> <right>
  wait_for 10 cells_are "$@" \
    || fail "$1: the centre, left and right cells are not $2 $3 $4: $(python3 "$shots" cells \
      "$work/$1.png" "$scope_x" "$scope_y" "$scope_w" "$scope_h" $centre_cell $left_cell $right_cell | tr '\n' ';')
      $(mpris PlaybackStatus | tail -1)"
}
power_region() { ffmpeg -loglevel error -i "$work/$1.png" -vf "crop=30:30:$power_x:$power_y" -f rawvideo -pix_fmt rgb24 - | md5sum; }

# 2. The stereo-separation mode; Space: every tone lights its cells.
click_named stereoSeparationButton
sleep 0.5
key space
wait_for 10 status_is Playing || fail "Space did not start the song: $(mpris PlaybackStatus)"
sleep 1.5
expect_cells playing lit lit lit

# 3. "Remove Vocals": a second later the centre is dark, the edges lit.
click_named presetRemoveVocalsButton
sleep 1.2
expect_cells removed dark lit lit
on=$(power_region removed)

# 4. A click inside the window: solo, only the centre kept.
inside_x=$((scope_x + scope_w / 2 + 10)) inside_y=$((scope_y + scope_h / 2))
click "$inside_x" "$inside_y"
sleep 1.2
expect_cells solo lit dark dark
[ "$(power_region solo)" = "$on" ] || fail "the power button is not on in solo"

# 5. Again: the effect off, everything lit, the power button off.
click "$inside_x" "$inside_y"
sleep 1.2
expect_cells off lit lit lit
[ "$(power_region off)" != "$on" ] || fail "the power button did not go off"

# 6. Space: stopped, a second later every cell is transparent.
key space
wait_for 10 status_is Paused || wait_for 1 status_is Stopped || fail "Space did not stop: $(mpris PlaybackStatus)"
sleep 1.2
expect_cells stopped dark dark dark

# 7. Ctrl+Q: the store holds the preset's values with mute off and bypass on.
key ctrl+q
await_exit "Ctrl+Q" || fail "Ctrl+Q did not end the program with 0"
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
params=$(sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%PLAYBACKPARAMS'" | head -1)
column() { sqlite3 "$store" "select name from pragma_table_info('$params') where upper(name) like '%STEREOSEPARATION$1'" | head -1; }
held=$(sqlite3 "$store" "select count(*) from $params where $(column ATTENUATION) = 1 and $(column PANCENTER) = 0.5
  and abs($(column PANWIDTH) - 0.3) < 1e-6 and $(column LOWFREQ) = 150 and $(column HIGHFREQ) = 8000
  and $(column MUTE) = 0 and $(column BYPASS) = 1")
[ "$held" -ge 1 ] || fail "the store holds no set with the preset's values, mute off and bypass on: $(sqlite3 "$store" \
  "select * from $params")"

# 8. Restarted: the panel shows the stored state (power off); switched on,
# the window's edges stand at pan 0.35 and 0.65.
start "$work/run2.log"
window=$(await_main_window) || fail "no window after the restart"
wait_for 60 title_is song || fail "the song was not reopened: $(mpris Metadata)"
xdotool windowsize --sync "$window" $width $height
# The panel is painted some time after the window is mapped, later on a
# loaded machine: taken again until it shows.
shows_power() { shot "$1" && [ "$(power_region "$1")" = "$2" ]; }
wait_for 10 shows_power restarted "$(power_region off)" || fail "the restarted panel's power button is not off"
click_named powerButton
wait_for 10 shows_power restarted_on "$on" || fail "the power button did not come on after the restart"
# The window's left and right edges, a quarter up between 150 Hz and 8 kHz.
edge_y=$(awk -v t="$scope_y" -v h="$scope_h" 'BEGIN { lo = log(150 / 20) / log(10) * h / 3; hi = log(8000 / 20) / log(10) * h / 3;
  printf "%d", t + h - (lo + (hi - lo) / 4) }')
# The outline's amber within two pixels of where each edge belongs.
is_edge() {
  local r g b
  read -r r g b <<< "$(python3 "$shots" pixel "$work/restarted_on.png" "$1" "$edge_y")"
  [ "$r" -gt 150 ] && [ "$g" -gt 80 ] && [ "$g" -lt 180 ] && [ "$b" -lt 90 ]
}
edge_near() { # <pan>
  local x dx
  x=$(awk -v l="$scope_x" -v w="$scope_w" -v p="$1" 'BEGIN { printf "%d", l + p * w }')
  for dx in 0 -1 1 -2 2; do is_edge $((x + dx)) && return 0; done
  return 1
}
both_edges() { shot restarted_on && edge_near 0.35 && edge_near 0.65; }
wait_for 10 both_edges || fail "no window edges at pans 0.35 and 0.65 after the restart (at y $edge_y)"
# And none where the window is not: a quarter of the way across.
! is_edge $((scope_x + scope_w / 4 + 3)) || fail "an edge where the window is not"

key ctrl+q
await_exit "the second Ctrl+Q" || fail "the second Ctrl+Q did not end the program with 0"
echo "journey.stereo: all steps held"
