#!/usr/bin/env bash
# The equalizer mode in the real program: a band added by double click on
# the graph, dragged, stepped by the keyboard and typed; bypass and back; a
# preset added and renamed in the presets window; a shipped preset loaded
# over unsaved bands through its question; the input equalizer and back;
# Ctrl+Q. The store holds the shipped preset's bands in the song and the
# renamed preset's one band; a restart shows the music pane. Points come from
# the window's own layout at the size the journey sets.
#
# equalizer_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="journey.equalizer"
journey_on_exit() { [ -z "${JOURNEY_SHOTS:-}" ] || cp "$work"/*.png "$work"/run*.log "$JOURNEY_SHOTS/" 2>/dev/null; }
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 20 sine 1000 gain -12
start_display_and_bus

width=1100 height=760
origin() { xdotool getwindowgeometry "$1" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }'; }
# A point of the layout in screen coordinates.
screen_at() {
  local ox oy x y
  read -r ox oy <<< "$(origin "$window")"
  read -r x y <<< "$(at "$1")"
  echo $((ox + x)) $((oy + y))
}
click() { xdotool mousemove --sync $(screen_at "$1") click 1; sleep 0.3; }
shot() { ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y; }
# Whether a screenshot shows the selected band's orange handle within 12
# points of a screen point.
orange_near() {
  ffmpeg -loglevel error -i "$work/$1.png" -vf "crop=24:24:$(($2 - 12)):$(($3 - 12))" -f rawvideo -pix_fmt rgb24 - |
    od -An -v -tu1 | tr -s ' ' '\n' | grep -v '^$' | paste - - - |
    awk '$1 > 200 && $2 > 90 && $2 < 200 && $3 < 90 { found = 1 } END { exit !found }'
}
presets_window() { xdotool search --onlyvisible --name '^Equalizer Presets$' 2>/dev/null | head -1; }
alert_window() {
  local presets
  presets=$(presets_window)
  xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" | grep -vx "${presets:-none}" | head -1
}
has_other_alert() { [ -n "$(alert_window)" ]; }
no_other_alert() { [ -z "$(alert_window)" ]; }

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
QT_QPA_PLATFORM=xcb "$layout_tool" --app-mode 1 --eq-band 1000:-12 $width $height eqButton musicButton inputButton \
  eqBypassedButton presetsButton addPresetButton frequencyField graph:1000:-12 graph:2000:-12 > "$work/layout" \
  2> "$work/layout.log" || fail "the layout lacks a control: $(cat "$work/layout")"
QT_QPA_PLATFORM=xcb "$layout_tool" --presets 460 520 predefinedButton presetsTable > "$work/presets_layout" \
  2> "$work/presets_layout.log" || fail "the presets window's layout lacks a control: $(cat "$work/presets_layout")"

# 2. The equalizer mode; a double click at 1 kHz and -12 dB offers the band
# types, Return picks the first, Parametric.
click eqButton
sleep 0.5
read -r gx gy <<< "$(screen_at graph:1000:-12)"
xdotool mousemove --sync "$gx" "$gy" click --repeat 2 --delay 80 1
sleep 0.5
xdotool key --clearmodifiers Return
sleep 0.5
shot added
orange_near added "$gx" "$gy" || fail "no selected band at 1 kHz, -12 dB"

# 3. Its centre handle dragged 40 points down; two steps to the left; 2 kHz typed.
xdotool mousemove --sync "$gx" "$gy" mousedown 1
for step in 1 2 3 4 5 6 7 8; do xdotool mousemove_relative --sync 0 5; sleep 0.05; done
xdotool mouseup 1
sleep 0.3
xdotool key --clearmodifiers Left Left
sleep 0.3
click frequencyField
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 40 "2k"
xdotool key --clearmodifiers Return
sleep 0.5

# 4. Bypass, then Activate. A new song's music equalizer starts bypassed:
# the first press activates it.
click eqBypassedButton
sleep 0.5
click eqBypassedButton
sleep 0.5
shot bypassed
click eqBypassedButton
sleep 0.5
shot activated

# 5. The presets window; a preset added from the bands and renamed "Lead cut".
click presetsButton
wait_for 10 test -n "$(presets_window)" || fail "no presets window"
xdotool windowactivate --sync "$window" 2> /dev/null || xdotool windowfocus --sync "$window"
click addPresetButton
presets=$(presets_window)
xdotool windowactivate --sync "$presets" 2> /dev/null || xdotool windowfocus --sync "$presets"
sleep 0.5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 40 "Lead cut"
xdotool key --clearmodifiers Return
sleep 0.5

# 6. The band nudged up (unsaved now); a shipped preset double-clicked, its
# question answered with OK.
xdotool windowactivate --sync "$window" 2> /dev/null || xdotool windowfocus --sync "$window"
read -r hx hy <<< "$(screen_at graph:2000:-12)"
xdotool mousemove --sync "$hx" $((hy + 40)) click 1
sleep 0.3
xdotool key --clearmodifiers Up
sleep 0.3
xdotool windowactivate --sync "$presets" 2> /dev/null || xdotool windowfocus --sync "$presets"
read -r px py <<< "$(origin "$presets")"
read -r bx by <<< "$(awk '$1 == "predefinedButton" { print $2, $3 }' "$work/presets_layout")"
xdotool mousemove --sync $((px + bx)) $((py + by)) click 1
sleep 0.5
read -r tx ty <<< "$(awk '$1 == "presetsTable" { print $4, $5 }' "$work/presets_layout")"
xdotool mousemove --sync $((px + tx + 120)) $((py + ty + 30)) click --repeat 2 --delay 80 1
wait_for 10 has_other_alert || fail "no \"Load Preset\" question over unsaved bands"
xdotool windowactivate --sync "$(alert_window)" 2> /dev/null || xdotool windowfocus --sync "$(alert_window)"
xdotool key --clearmodifiers Return
wait_for 10 no_other_alert || fail "the question stayed"

# 7. The input equalizer and back to the music one; Ctrl+Q.
xdotool windowactivate --sync "$window" 2> /dev/null || xdotool windowfocus --sync "$window"
click inputButton
click musicButton
sleep 0.5
shot music
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"

# 8. The store: the song's music equalizer holds the shipped preset's bands;
# "Lead cut" holds one Parametric band at 2 kHz below -12 dB.
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
table_like() { sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%$1'" | head -1; }
column_of() { sqlite3 "$store" "select name from pragma_table_info('$1') where upper(name) like '%\\_$2' escape '\\'" | head -1; }
presets_table=$(table_like _CVLEQUALIZERPRESET) bands=$(table_like _CVLEQUALIZERFILTERDATA)
preset_bands=$(table_like _CVLEQUALIZERPRESET_EQUALIZERFILTERS) eq_bands=$(table_like _CVLEQUALIZERDATA_EQUALIZERFILTERS)
songs=$(table_like _CVLMEDIAITEMLOCALDATA)
name=$(column_of "$presets_table" NAME) modifiable=$(column_of "$presets_table" MODIFIABLE)
type=$(column_of "$bands" TYPE) hz=$(column_of "$bands" FREQUENCY) gain=$(column_of "$bands" GAIN)
song_eq=$(table_like _CVLEQUALIZERDATA_MILDFORPLAYBACKEQ)
[ -n "$preset_bands" ] && [ -n "$eq_bands" ] && [ -n "$song_eq" ] \
  || fail "unexpected store: $(sqlite3 "$store" "select name from sqlite_master where type='table'" | tr '\n' ' ')"
lead="select b.$type, b.$hz, b.$gain from $bands b join $preset_bands j on j.Z_TARGET = b.Z_PK
  join $presets_table p on p.Z_PK = j.Z_OWNER where p.$name = 'Lead cut'"
[ "$(sqlite3 "$store" "select count(*) from ($lead)")" = 1 ] || fail "\"Lead cut\" bands: $(sqlite3 "$store" "$lead")"
[ "$(sqlite3 "$store" "select count(*) from ($lead) where $type = 0 and abs($hz - 2000) < 0.5 and $gain < -12")" = 1 ] \
  || fail "\"Lead cut\" is not one Parametric band at 2 kHz below -12 dB: $(sqlite3 "$store" "$lead")"
# The song's bands, and each shipped preset's, as sorted "type hz gain" lines.
song_bands=$(sqlite3 "$store" "select printf('%d %.1f %.1f', b.$type, b.$hz, b.$gain) from $bands b
  join $eq_bands j on j.Z_TARGET = b.Z_PK join $song_eq e on e.Z_OWNER = j.Z_OWNER order by 1")
[ -n "$song_bands" ] || fail "the song's music equalizer has no bands"
matched=
while read -r shipped; do
  theirs=$(sqlite3 "$store" "select printf('%d %.1f %.1f', b.$type, b.$hz, b.$gain) from $bands b
    join $preset_bands j on j.Z_TARGET = b.Z_PK join $presets_table p on p.Z_PK = j.Z_OWNER
    where p.$name = '$shipped' order by 1")
  [ "$theirs" != "$song_bands" ] || matched=$shipped
done < <(sqlite3 "$store" "select $name from $presets_table where $modifiable = 0")
[ -n "$matched" ] || fail "the song's bands are no shipped preset's: $song_bands"
# Bypassed and activated again: the song's music equalizer works.
equalizers=$(table_like _CVLEQUALIZERDATA) bypass=$(column_of "$(table_like _CVLEQUALIZERDATA)" BYPASS)
[ "$(sqlite3 "$store" "select q.$bypass from $equalizers q join $song_eq e on e.Z_OWNER = q.Z_PK")" = 0 ] \
  || fail "the song's music equalizer is left bypassed"

# 9. Restarted: the equalizer mode shows the music pane; "Lead cut" is kept.
start "$work/run2.log"
window=$(await_main_window) || fail "no window after the restart"
wait_for 60 title_is song || fail "the song was not reopened: $(mpris Metadata)"
state=$(find "$HOME" -name '*.json' -newer "$work/song.wav" -exec grep -l showMusicEQ {} + 2> /dev/null | head -1)
[ -n "$state" ] || fail "no restorable state holds the equalizer choice"
grep -q '"showMusicEQ": *true' "$state" || fail "the choice kept is not the music pane: $(grep -o '"showMusicEQ"[^,}]*' "$state")"
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "the second Ctrl+Q did not end the program with 0"
[ "$(sqlite3 "$store" "select count(*) from $presets_table where $name = 'Lead cut'")" = 1 ] \
  || fail "\"Lead cut\" is gone after the restart"
echo "journey.equalizer: all steps held"
