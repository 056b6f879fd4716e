#!/usr/bin/env bash
# The marks editor window in the real program on a virtual display: marks
# "Verse" at 5 s and "Chorus" at 10 s from the Marks menu; a right click on
# the 5 s handle of the zoomed waveform and the menu's edit item open the
# window; the label "Verse 2", the short label "V2", a note and "Skip Mark"
# typed and chosen by keyboard; Next slides the 10 s mark in with its label
# focused; its tempo change ticked and 10 typed; OK. Played from 0:03, the
# engine skips at the edited mark: 4 s later the bus is past 11 s. After
# Ctrl+Q the store holds the edits. Points come from the window's own layout.
#
# marks_editor_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="journey.marks_editor"
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 60 sine 440 gain -12

start_display_and_bus

position() { mpris Position | awk '/int64/ { printf "%.3f", $3 / 1000000 }'; }
position_near() { awk -v p="$(position)" -v t="$1" 'BEGIN { exit !(p != "" && p - t <= 0.05 && t - p <= 0.05) }'; }
position_past() { awk -v p="$(position)" -v t="$1" 'BEGIN { exit !(p != "" && p > t) }'; }
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
others() { xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" || true; }
window_count() { others | wc -l; }
more_windows_than() { [ "$(window_count)" -gt "$1" ]; }
focus_main() { xdotool windowfocus --sync "$window"; sleep 0.2; }
newest_besides() { others | grep -vxF -f <(tr ' ' '\n' <<< "$1" | grep .) | tail -1 || true; }
type_text() { xdotool type --delay 60 "$1"; sleep 0.3; }

start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 title_is song || fail "MPRIS title is not the song's"
wait_for 20 has_alert || fail "no import results"
xdotool windowfocus --sync "$(other_window)"
xdotool key --clearmodifiers Return
wait_for 10 no_alert || fail "the import results stayed"

width=1200 height=760
xdotool windowsize --sync "$window" $width $height
xdotool windowmove --sync "$window" 0 0
sleep 1
QT_QPA_PLATFORM=xcb "$layout_tool" $width $height zoomedScrollView secondsRuler > "$work/layout" \
  2> "$work/layout.log" || fail "the layout lacks a view: $(cat "$work/layout")"
field() { awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$work/layout"; }
eval "$(xdotool getwindowgeometry --shell "$window")"
origin_x=$X

time_sheet() { # <text>
  local before
  before=$(window_count)
  focus_main
  key ctrl+j
  wait_for 10 more_windows_than "$before" || fail "no time sheet"
  xdotool windowfocus --sync "$(newest_besides "")"
  key ctrl+a
  type_text "$1"
  key Return
}
add_labelled_mark() { # <Downs to the label>
  focus_main
  key alt+m
  key a
  for _ in $(seq "$1"); do key Down; done
  key Return
}

# 1. "Verse" at 0:05, "Chorus" at 0:10, back to 0:05.
time_sheet "0:05"
wait_for 2 position_near 5 || fail "Jump To Time 0:05 reached $(position) s"
add_labelled_mark 2
time_sheet "0:10"
wait_for 2 position_near 10 || fail "Jump To Time 0:10 reached $(position) s"
add_labelled_mark 4
time_sheet "0:05"
wait_for 2 position_near 5 || fail "back to 0:05 reached $(position) s"
sleep 1

# 2. Right click on the 5 s handle (under the playhead, at the ruler's middle),
# the menu's first item: the editor window.
ruler_left=$(field secondsRuler 4) ruler_cx=$(field secondsRuler 2)
ruler_width=$((2 * (ruler_cx - ruler_left)))
zoomed_top=$(field zoomedScrollView 5)
handle_x=$((ruler_left + (ruler_width % 2 ? (ruler_width + 1) / 2 : ruler_width / 2)))
handle_y=$((zoomed_top + 10))
before=$(window_count)
focus_main
xdotool mousemove --window "$window" "$handle_x" "$handle_y" click 3
sleep 0.6
key Down
key Return
wait_for 10 more_windows_than "$before" || fail "the mark menu opened no editor window"
editor=$(newest_besides "")
xdotool windowfocus --sync "$editor"
sleep 1

# 3. Label, short label, note, type; Next; the 10 s mark's tempo change; OK.
key ctrl+a
type_text "Verse 2"
key Tab
key ctrl+a
type_text "V2"
key Tab
type_text "Softer here"
key Tab
key Down
key alt+n
sleep 1
# The label of the mark that slid in has the focus: five stops to its tempo box.
for _ in 1 2 3 4 5; do key Tab; done
key space
key Tab
key ctrl+a
type_text "10"
key Tab
key alt+o
wait_for 10 no_alert || fail "OK left the editor window open"

# 4. From 0:03, playing: the Skip mark at 5 s jumps to the next mark (10 s).
time_sheet "0:03"
wait_for 2 position_near 3 || fail "Jump To Time 0:03 reached $(position) s"
focus_main
key space
wait_for 5 status_is Playing || fail "Space did not play"
sleep 4
position_past 11 || fail "4 s from 0:03 reached $(position) s: no skip at the edited mark"
key space

focus_main
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"

# 5. The store: the 5 s mark edited, the 10 s mark's tempo change.
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
table_like() { sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%$1'" | head -1; }
column_of() { sqlite3 "$store" "select name from pragma_table_info('$1') where upper(name) like '%\\_$2' escape '\\'" | head -1; }
marks=$(table_like _CVLAUDIOMARK) params=$(sqlite3 "$store" "select name from sqlite_master where type='table'
  and upper(name) like '%\_CVLPLAYBACKPARAMS' escape '\\' and upper(name) not like '%\_%\_CVLPLAYBACKPARAMS' escape '\\'" | head -1)
# The mark's own parameter set, through the relationship's table.
mark_params=$(table_like _CVLAUDIOMARK_CHANGEPLAYBACKPARAMS)
time=$(column_of "$marks" TIME) label=$(column_of "$marks" LABEL) short=$(column_of "$marks" SHORTLABEL)
note=$(column_of "$marks" TEXTNOTE) type=$(column_of "$marks" AUDIOMARKTYPE) flags=$(column_of "$marks" CHANGEFLAGS)
tempo=$(column_of "$params" TEMPO)
everything="select $label, $short, $note, $type, $time, $flags from $marks"
[ "$(sqlite3 "$store" "select count(*) from $marks where $label = 'Verse 2' and $short = 'V2'
  and $note = 'Softer here' and $type = 3 and abs($time - 5) <= 0.05")" = 1 ] \
  || fail "the 5 s mark was not edited: $(sqlite3 "$store" "$everything")"
[ "$(sqlite3 "$store" "select count(*) from $marks m join $mark_params j on j.Z_OWNER = m.Z_PK
  join $params p on p.Z_PK = j.Z_TARGET where abs(m.$time - 10) <= 0.05 and m.$flags != 0 and p.$tempo != 0")" = 1 ] \
  || fail "the 10 s mark has no tempo change: $(sqlite3 "$store" "$everything") params $params/$mark_params: $(sqlite3 "$store" "select * from $mark_params")"
echo "journey.marks_editor: all steps held"
