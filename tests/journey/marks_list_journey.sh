#!/usr/bin/env bash
# The marks list in the side bar, in the real program on a virtual display:
# both side-bar panes from the Window menu; "Add Mark and Edit" at 0:05 opens
# the editor window on the new mark, labelled "Intro"; marks at 0:10 and 0:20;
# a click on the 0:10 row plays from 10 s (MPRIS); the 0:20 row deleted with
# the Delete key after its confirmation; a note of two lines typed into the 0:05 row; in the
# Audiomarks preferences the "Intro" preset's short label given to the marks
# using it, and a new preset "Riff"/"R" dragged below "Verse". After Ctrl+Q
# the store holds it all; the next start shows both panes and the rows again.
# Points come from the windows' own layout.
#
# marks_list_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="journey.marks_list"
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 60 sine 440 gain -12

start_display_and_bus

position() { mpris Position | awk '/int64/ { printf "%.3f", $3 / 1000000 }'; }
position_near() { awk -v p="$(position)" -v t="$1" 'BEGIN { exit !(p != "" && p - t <= 0.05 && t - p <= 0.05) }'; }
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
others() { xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" || true; }
window_count() { others | wc -l; }
more_windows_than() { [ "$(window_count)" -gt "$1" ]; }
at_most_windows() { [ "$(window_count)" -le "$1" ]; }
focus_main() { xdotool windowfocus --sync "$window"; sleep 0.2; }
newest_besides() { others | grep -vxF -f <(tr ' ' '\n' <<< "$1" | grep .) | tail -1 || true; }
type_text() { xdotool type --delay 60 "$1"; sleep 0.3; }
has_window() { [ -n "$(window_named "$1")" ]; }
capture() { # <window> <file>
  xwd -silent -id "$1" -out "$work/capture.xwd" && ffmpeg -loglevel error -y -i "$work/capture.xwd" "$work/$2" \
    || fail "no capture of $2"
  if [ -n "${JOURNEY_SHOT_DIR:-}" ]; then cp "$work/$2" "$JOURNEY_SHOT_DIR/"; fi
}
# Moves the pointer there first, as a hand does, then clicks.
click_in() { # <window> <x> <y>
  xdotool mousemove --window "$1" "$2" "$3"
  sleep 0.3
  xdotool click 1
  sleep 0.5
}

width=1200 height=760
open_main_window() { # <log> [file]
  start "$@"
  window=$(await_main_window) || fail "no window"
  xdotool windowsize --sync "$window" $width $height
  xdotool windowmove --sync "$window" 0 0
  sleep 1
}

open_main_window "$work/run1.log" "$work/song.wav"
wait_for 60 title_is song || fail "MPRIS title is not the song's"
wait_for 20 has_alert || fail "no import results"
xdotool windowfocus --sync "$(other_window)"
xdotool key --clearmodifiers Return
wait_for 10 no_alert || fail "the import results stayed"

QT_QPA_PLATFORM=xcb "$layout_tool" --side-bar $width $height marksTableView upNextContainerView marksRow0 marksRow1 \
  marksRow2 notesTextField > "$work/layout" 2> "$work/layout.log" \
  || fail "the side bar's layout lacks a part: $(cat "$work/layout")"
cp "$work/layout" "$work/side-layout"
row_x() { echo $(($(top_left "marksRow$1" | cut -d' ' -f1) + 300)); }
# Low in the row, right of its fields: a place no field takes, and inside the
# marks pane only while the up-next pane shows beside it.
row_y() { echo $(($(top_left "marksRow$1" | cut -d' ' -f2) + 50)); }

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
  wait_for 10 at_most_windows "$before" || fail "the time sheet stayed"
}

# 1. Both panes of the side bar from the Window menu.
focus_main
key ctrl+alt+u
key ctrl+alt+m
sleep 1

# 2. "Add Mark and Edit" at 0:05: the editor window on the new mark.
time_sheet "0:05"
wait_for 2 position_near 5 || fail "Jump To Time 0:05 reached $(position) s"
before=$(window_count)
focus_main
key ctrl+e
wait_for 10 more_windows_than "$before" || fail "Add Mark and Edit opened no editor window"
editor=$(newest_besides "")
xdotool windowfocus --sync "$editor"
sleep 1
key ctrl+a
type_text "Intro"
capture "$editor" editor.png
key alt+o
wait_for 10 no_alert || fail "OK left the editor window open"

# 3. Marks at 0:10 and 0:20.
for t in 10 20; do
  time_sheet "0:$t"
  wait_for 2 position_near "$t" || fail "Jump To Time 0:$t reached $(position) s"
  focus_main
  key ctrl+m
done
sleep 1

# 4. A click on the 0:10 row plays from there.
focus_main
click_in "$window" "$(row_x 1)" "$(row_y 1)"
wait_for 2 position_near 10 || fail "the 0:10 row moved the position to $(position) s"

# 5. The 0:20 row selected and deleted by key after the confirmation (Return: "Delete").
click_in "$window" "$(row_x 2)" "$(row_y 2)"
wait_for 2 position_near 20 || fail "the 0:20 row moved the position to $(position) s"
before=$(window_count)
key Delete
wait_for 10 more_windows_than "$before" || fail "Delete asked nothing"
xdotool windowfocus --sync "$(newest_besides "")"
key Return
wait_for 10 at_most_windows "$before" || fail "the confirmation stayed"

# 6. A note for the 0:05 row: the row grows while it is edited, and shrinks after.
read -r note_x note_y <<< "$(at notesTextField)"
xdotool mousemove --window "$window" "$(row_x 0)" "$(row_y 0)"
sleep 0.4
capture "$window" before-note.png
click_in "$window" "$note_x" "$note_y"
sleep 0.5
type_text "Count in softly"
# A note has lines: Shift+Return starts one, and the edit goes on.
key shift+Return
type_text "then build"
capture "$window" editing-note.png
read -r away_x away_y <<< "$(at upNextContainerView)"
click_in "$window" "$away_x" "$away_y"
sleep 0.5
capture "$window" after-note.png
# The 0:10 row is the selected one since the 0:20 row went.
python3 "$(dirname "$0")/marks_list_shots.py" "$work/before-note.png" "$work/editing-note.png" \
  "$work/after-note.png" "$(($(top_left marksRow1 | cut -d' ' -f1) + 100))" "$(top_left marksRow0 | cut -d' ' -f2)" \
  || fail "the row did not grow while its note was edited and shrink after"

# 7. Preferences, Audiomarks: "Intro" gives its short label to the marks using it.
focus_main
key ctrl+comma
wait_for 10 has_window Playback || fail "Ctrl+, opened no preferences"
prefs=$(await_window_named Playback) || fail "no Playback window"
xdotool windowsize --sync "$prefs" 700 560
key ctrl+Next ctrl+Next
wait_for 10 has_window Audiomarks || fail "no Audiomarks pane"
sleep 0.5
QT_QPA_PLATFORM=xcb "$layout_tool" --prefs-marks $width $height labelRow0 labelRow3 addLabelButton \
  updateExistingMarksButton > "$work/layout" 2> "$work/layout.log" \
  || fail "the Audiomarks pane's layout lacks a part: $(cat "$work/layout")"
click_in "$prefs" $(at labelRow0)
capture "$prefs" audiomarks.png
before=$(window_count)
click_in "$prefs" $(at updateExistingMarksButton)
wait_for 10 more_windows_than "$before" || fail "the update button asked nothing"
xdotool windowfocus --sync "$(newest_besides "$prefs")"
key Return
wait_for 10 at_most_windows "$before" || fail "the update question stayed"

# 8. A new preset "Riff"/"R" on top, dragged below "Verse" (above the fourth row).
click_in "$prefs" $(at addLabelButton)
type_text "Riff"
key Tab
type_text "R"
key Return
read -r from_x from_y <<< "$(at labelRow0)"
read -r to_x to_y <<< "$(top_left labelRow3)"
to_x=$from_x to_y=$((to_y + 4))
xdotool mousemove --window "$prefs" "$from_x" "$from_y" mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --window "$prefs" "$from_x" $((from_y + (to_y - from_y) * step / 8))
  sleep 0.1
done
sleep 0.3
xdotool mouseup 1
sleep 0.5
key ctrl+w
cp "$work/side-layout" "$work/layout"

focus_main
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"

# 9. The store: two marks, the note, the short label, the presets' order.
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
table_like() { sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%$1'" | head -1; }
column_of() { sqlite3 "$store" "select name from pragma_table_info('$1') where upper(name) like '%\\_$2' escape '\\'" | head -1; }
marks=$(table_like _CVLAUDIOMARK)
time=$(column_of "$marks" TIME) label=$(column_of "$marks" LABEL) short=$(column_of "$marks" SHORTLABEL)
note=$(column_of "$marks" TEXTNOTE)
everything="select $label, $short, $note, $time from $marks"
[ "$(sqlite3 "$store" "select count(*) from $marks")" = 2 ] || fail "not two marks: $(sqlite3 "$store" "$everything")"
[ "$(sqlite3 "$store" "select count(*) from $marks where $label = 'Intro' and $short = 'I'
  and $note = 'Count in softly' || char(10) || 'then build' and abs($time - 5) <= 0.05")" = 1 ] \
  || fail "the 0:05 mark lacks its label, short label or note: $(sqlite3 "$store" "$everything")"
[ "$(sqlite3 "$store" "select count(*) from $marks where abs($time - 10) <= 0.05")" = 1 ] \
  || fail "the 0:10 mark is gone: $(sqlite3 "$store" "$everything")"
# The presets' order is the configuration's ordered relationship's.
presets=$(table_like _CVLAUDIOMARKLABEL) ordered=$(table_like _CVLCONFIGDATA_AUDIOMARKLABELS)
plabel=$(column_of "$presets" LABEL)
first_three=$(sqlite3 "$store" "select p.$plabel from $ordered o join $presets p on p.Z_PK = o.Z_TARGET
  order by o.Z_ORDER limit 3" | paste -sd, -)
[ "$first_three" = "Intro,Verse,Riff" ] || fail "the presets begin $first_three"

# 10. The next start: both panes again, the rows as left (a click on the 0:05 row plays from there).
open_main_window "$work/run2.log"
wait_for 30 title_is song || fail "the song did not come back"
sleep 1
time_sheet "0:30"
wait_for 2 position_near 30 || fail "Jump To Time 0:30 reached $(position) s"
focus_main
capture "$window" restarted.png
click_in "$window" "$(row_x 0)" "$(row_y 0)"
wait_for 2 position_near 5 || fail "after a restart the 0:05 row moved the position to $(position) s"
focus_main
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the second run with 0"
echo "journey.marks_list: all steps held"
