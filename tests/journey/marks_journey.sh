#!/usr/bin/env bash
# Marks edited in the real program on a virtual display: "Jump To Time" to
# 0:05, heard on the bus; the Marks menu's "Verse" adds a mark there whose
# handle on the zoomed waveform shows "V"; "Chorus" at 0:10, its "C" handle
# dragged 222 points (2 s) right; "zz" typed into "Jump To Time" raises the
# alert, "Discard Changes" and Cancel leave the position alone; the loop's
# length set to 4 s; the marks copied from the top strip's menu, the next
# song, the marks pasted; another program offering 9 MiB under our type
# makes Paste show an error. After Ctrl+Q the store holds the loop and both
# songs' marks. Points come from the window's own layout.
#
# marks_journey.sh <Practyx binary> <window_layout binary> <clipboard_offer binary>
set -euo pipefail

program=$1
layout_tool=$2
offer_tool=$3
journey="journey.marks"
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/a.wav" synth 60 sine 440 gain -12
sox -q -n -r 44100 -c 2 "$work/b.wav" synth 60 sine 660 gain -12

start_display_and_bus

position() { mpris Position | awk '/int64/ { printf "%.3f", $3 / 1000000 }'; }
position_near() { awk -v p="$(position)" -v t="$1" 'BEGIN { exit !(p != "" && p - t <= 0.05 && t - p <= 0.05) }'; }
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
# Every window of the program but the main one, one a line.
others() { xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" || true; }
window_count() { others | wc -l; }
more_windows_than() { [ "$(window_count)" -gt "$1" ]; }
at_most_windows() { [ "$(window_count)" -le "$1" ]; }
focus_main() { xdotool windowfocus --sync "$window"; sleep 0.2; }
# The newest window of the program besides the ones in $1 (IDs, spaces between).
newest_besides() { others | grep -vxF -f <(tr ' ' '\n' <<< "$1" | grep .) | tail -1 || true; }

start "$work/run1.log" "$work/a.wav" "$work/b.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 title_is a || fail "MPRIS title is not a's"
wait_for 20 has_alert || fail "no import results"
xdotool windowfocus --sync "$(other_window)"
xdotool key --clearmodifiers Return
wait_for 10 no_alert || fail "the import results stayed"

width=1200 height=760
xdotool windowsize --sync "$window" $width $height
xdotool windowmove --sync "$window" 0 0
sleep 1
QT_QPA_PLATFORM=xcb "$layout_tool" $width $height zoomedScrollView secondsRuler boxView > "$work/layout" \
  2> "$work/layout.log" || fail "the layout lacks a view: $(cat "$work/layout")"
field() { awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$work/layout"; }
eval "$(xdotool getwindowgeometry --shell "$window")"
origin_x=$X origin_y=$Y

# The time-entry sheet: its field holds the current time, selected anew.
# Found by its name, not by counting windows: after a drag the pointer rests
# on a mark's handle, whose tooltip comes and goes as a window of its own.
time_sheet_window() { xdotool search --all --onlyvisible --pid "$practyx" --name '^Jump To Time$' 2>/dev/null | head -1 || true; }
has_time_sheet() { [ -n "$(time_sheet_window)" ]; }
no_time_sheet() { ! has_time_sheet; }
time_sheet() { # <keys that open it> <text>
  wait_for 10 no_time_sheet || fail "the last Jump To Time sheet stayed"
  focus_main
  key "$1"
  # On a loaded machine the keys can reach the window before it takes them:
  # pressed once more only when no sheet came in ten seconds.
  if ! wait_for 10 has_time_sheet; then
    focus_main
    key "$1"
    wait_for 20 has_time_sheet || fail "no sheet after $1"
  fi
  sheet=$(time_sheet_window)
  xdotool windowfocus --sync "$sheet"
  key ctrl+a
  xdotool type --delay 60 "$2"
  sleep 0.3
}

# 1. Jump To Time 0:05, Done: the bus hears 5 s within 2 s.
time_sheet ctrl+j "0:05"
key Return
wait_for 2 position_near 5 || fail "Jump To Time 0:05 reached $(position) s"

# The zoomed waveform keeps the playhead in the middle of the ruler: a time's
# x on the screen at playhead p, 0.009 s a point.
ruler_left=$(field secondsRuler 4) ruler_cx=$(field secondsRuler 2)
ruler_width=$((2 * (ruler_cx - ruler_left)))
zoomed_top=$(field zoomedScrollView 5) zoomed_cy=$(field zoomedScrollView 3)
zoomed_height=$((2 * (zoomed_cy - zoomed_top)))
x_of() { awk -v o="$origin_x" -v l="$ruler_left" -v w="$ruler_width" -v p="$2" -v t="$1" \
  'BEGIN { printf "%d", o + l + (w % 2 ? (w + 1) / 2 : w / 2) + (t - p) / 0.009 }'; }
shot() {
  xwd -silent -id "$window" -out "$work/window.xwd" && ffmpeg -loglevel error -y -i "$work/window.xwd" "$1" \
    || fail "no window capture"
}
# The handle of the mark at time $1 (playhead at $2): "x y ink shape" in the window.
handle_at() {
  shot "$work/handle.png"
  python3 "$(dirname "$0")/marks_shots.py" handle "$work/handle.png" "$(($(x_of "$1" "$2") - origin_x))" \
    "$zoomed_top" "$zoomed_height"
}

# 2. Marks > Add Mark > Verse (the second label after "Mark at Playhead").
add_labelled_mark() { # <Downs to the label>
  focus_main
  key alt+m
  key a
  for _ in $(seq "$1"); do key Down; done
  key Return
}
add_labelled_mark 2
verse_shows_v() { read -r _ _ ink shape <<< "$(handle_at 5 5)" && [ "$shape" = V ]; }
wait_for 10 verse_shows_v || fail "no \"V\" handle at 5 s: $(handle_at 5 5 2>&1)"

# 3. At 0:10, "Chorus" (the fourth label); its handle dragged 222 points right.
time_sheet ctrl+j "0:10"
key Return
wait_for 2 position_near 10 || fail "Jump To Time 0:10 reached $(position) s"
add_labelled_mark 4
chorus_labelled() { read -r _ _ ink shape <<< "$(handle_at 10 10)" && [ "$shape" = other ]; }
wait_for 10 chorus_labelled || fail "no labelled handle at 10 s: $(handle_at 10 10 2>&1)"
read -r hx hy _ _ <<< "$(handle_at 10 10)"
xdotool mousemove --window "$window" "$hx" "$hy" mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove --window "$window" $((hx + 222 * step / 6)) "$hy"
  sleep 0.05
done
xdotool mouseup 1
sleep 0.5

# 4. "zz" in Jump To Time: the alert; "Discard Changes" (Escape), then Cancel.
p_before=$(position)
time_sheet ctrl+j "zz"
windows_with_sheet=$(others | tr '\n' ' ')
key Return
wait_for 10 more_windows_than "$(wc -w <<< "$windows_with_sheet")" || fail "\"zz\" raised no alert"
alert=$(newest_besides "$windows_with_sheet")
xdotool windowfocus --sync "$alert"
key Escape
wait_for 10 at_most_windows "$(wc -w <<< "$windows_with_sheet")" || fail "the alert stayed"
xdotool windowfocus --sync "$sheet"
key Escape
wait_for 10 no_alert || fail "the sheet stayed after Cancel"
sleep 0.5
position_near "$p_before" || fail "the position moved from $p_before to $(position) s"

# 5. Loop > Set Loop Length… (the seventh item), 4 s.
before=$(window_count)
focus_main
key alt+l
for _ in 1 2 3 4 5 6; do key Down; done
key Return
wait_for 10 more_windows_than "$before" || fail "no loop length sheet"
sheet=$(newest_besides "")
xdotool windowfocus --sync "$sheet"
key ctrl+a
xdotool type --delay 60 "4"
key Return
wait_for 10 no_alert || fail "the loop length sheet stayed"

# 6. Copy from the top strip's menu, End to b, Paste there.
strip_menu() { # <Downs to the item>
  focus_main
  xdotool mousemove --window "$window" "$(field boxView 2)" "$(field boxView 3)" click 3
  sleep 0.6
  for _ in $(seq "$1"); do key Down; done
  key Return
}
strip_menu 1
focus_main
key End
wait_for 20 title_is b || fail "End did not go to b"
sleep 1
strip_menu 2
sleep 1

# 7. Another program offers 9 MiB under our type: Paste shows an error.
"$offer_tool" application/x-cvlaudiomarkspasteboardtype $((9 * 1024 * 1024)) > "$work/offer.log" 2>&1 &
pids+=($!)
wait_for 20 grep -q offered "$work/offer.log" || fail "the helper offered nothing"
strip_menu 2
wait_for 20 has_alert || fail "pasting 9 MiB showed no error"
xdotool windowfocus --sync "$(other_window)"
key Return
wait_for 10 no_alert || fail "the paste error stayed"

focus_main
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"

# 8. The store: a's loop 4 s long; both songs with Verse/V at 5 s and Chorus/C at 12 s.
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
table_like() { sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%$1'" | head -1; }
# A column by its key (the store prefixes the key).
column_of() { sqlite3 "$store" "select name from pragma_table_info('$1') where upper(name) like '%\\_$2' escape '\\'" | head -1; }
songs=$(table_like _CVLMEDIAITEMLOCALDATA) marks=$(table_like _CVLAUDIOMARK)
song_marks=$(table_like _CVLMEDIAITEMLOCALDATA_AUDIOMARK)
loop_a=$(column_of "$songs" LOOPPOSITIONA) loop_b=$(column_of "$songs" LOOPPOSITIONB) title=$(column_of "$songs" TITLE)
time=$(column_of "$marks" TIME) label=$(column_of "$marks" LABEL) short=$(column_of "$marks" SHORTLABEL)
# A missing loop start is the song's start.
[ "$(sqlite3 "$store" "select count(*) from $songs where $title = 'a'
  and abs($loop_b - coalesce($loop_a, 0) - 4) <= 0.05")" = 1 ] \
  || fail "a's loop is not 4 s: $(sqlite3 "$store" "select $title, $loop_a, $loop_b from $songs")"
marks_of_songs="select s.$title, m.$label, m.$short, m.$time from $marks m
  join $song_marks j on j.Z_TARGET = m.Z_PK join $songs s on s.Z_PK = j.Z_OWNER"
for song in a b; do
  for mark in "Verse V 5" "Chorus C 12"; do
    read -r l s t <<< "$mark"
    [ "$(sqlite3 "$store" "select count(*) from $marks m join $song_marks j on j.Z_TARGET = m.Z_PK
      join $songs s on s.Z_PK = j.Z_OWNER
      where s.$title = '$song' and m.$label = '$l' and m.$short = '$s' and abs(m.$time - $t) <= 0.05")" = 1 ] \
      || fail "$song has no $l/$s at $t s: $(sqlite3 "$store" "$marks_of_songs")"
  done
done
echo "journey.marks: all steps held"
