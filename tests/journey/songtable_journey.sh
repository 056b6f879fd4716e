#!/usr/bin/env bash
# The song list as a musician meets it: two songs opened with the program, the
# list shown, a filter typed and cleared, a header click, a double click that
# plays the second song and hides the list, Space in the list that plays or
# pauses, and both songs in the store after quitting.
#
# songtable_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="song table journey"
journey_on_exit() { [ -z "${JOURNEY_SHOTS:-}" ] || cp "$work"/run*.log "$JOURNEY_SHOTS/" 2>/dev/null; }
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/a.wav" synth 20 sine 440 gain -12
sox -q -n -r 44100 -c 2 "$work/b.wav" synth 20 sine 660 gain -12
start_display_and_bus

key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
# A point of the song table's header, and the middle of a row (1-based) of
# its rows below the header, rows being about 22 pixels high.
in_header() { top_left mediaItemsTableHeader | awk -v x="$1" '{ print $1 + x, $2 + 6 }'; }
in_row() {
  local top bottom
  top=$(top_left mediaItemsTableHeader | awk '{ print $2 }')
  bottom=$(at mediaItemsTableHeader | awk -v t="$top" '{ print 2 * $2 - t }')
  top_left mediaItemsTableHeader | awk -v b="$bottom" -v r="$1" -v x="${2:-120}" '{ print $1 + x, b + int((r - 0.5) * 22) }'
}
shot() {
  [ -n "${JOURNEY_SHOTS:-}" ] || return 0
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$JOURNEY_SHOTS/$1.png" -y || true
}
# Every stored song, one row per line, its fields between bars.
song_titles() {
  local store table
  store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
  [ -n "$store" ] || return 0
  table=$(sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%MEDIAITEMLOCALDATA'" | head -1)
  sqlite3 "$store" "select * from $table" 2>/dev/null || true
}

# 1. Two songs opened with the program; the import's results answered.
start "$work/run1.log" "$work/a.wav" "$work/b.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 bash -c "$(declare -f mpris title_is); title_is a || title_is b" \
  || fail "MPRIS names neither song: $(mpris Metadata)"
if wait_for 10 has_alert; then
  xdotool windowfocus --sync "$(other_window)"
  key Return
fi
xdotool windowsize --sync "$window" 1000 700
QT_QPA_PLATFORM=xcb "$layout_tool" 1000 700 --song-list mediaItemsFilterField mediaItemsTableView mediaItemsTableHeader \
  > "$work/layout" 2> "$work/layout.log" || fail "the layout lacks the song table: $(cat "$work/layout")"
xdotool windowfocus --sync "$window"
sleep 1

# 2. The song list, a filter that leaves one row, cleared again.
key ctrl+l
shot 1-songlist
xdotool mousemove --window "$window" $(at mediaItemsFilterField) click 1
xdotool type --delay 60 "b"
sleep 0.5
shot 2-filtered
key ctrl+a BackSpace
# 3. Sorted by title, then the second song double-clicked: it plays and the list hides.
# (a first, so that the second double click is seen to change the song).
xdotool mousemove --window "$window" $(in_header 60) click 1
sleep 0.5
xdotool mousemove --window "$window" $(in_row 1) click --repeat 2 --delay 80 1
wait_for 20 title_is a || fail "the double click did not play the first song: $(mpris Metadata)"
key ctrl+l
xdotool mousemove --window "$window" $(in_row 2) click --repeat 2 --delay 80 1
wait_for 20 title_is b || fail "the double click did not play the second song: $(mpris Metadata)"
shot 3-playing
# 4. The list again; Space in the table plays or pauses.
key ctrl+l
before=$(mpris PlaybackStatus | grep -o '"[A-Za-z]*"' | tail -1)
changed() { [ "$(mpris PlaybackStatus | grep -o '"[A-Za-z]*"' | tail -1)" != "$before" ]; }
# On a loaded machine the list may still be sliding in when the row is
# clicked, and Space then goes elsewhere: the row is clicked again and Space
# pressed again only while nothing changed. Clicked in its number, which has
# no editor: a click on the selected row's title starts renaming the song,
# and Space would then be typed into the title.
for _ in 1 2 3; do
  xdotool mousemove --window "$window" $(in_row 2 20) click 1
  sleep 0.5
  key space
  wait_for 5 changed && break
done
changed || fail "Space in the song table did not change $before"
shot 4-space
# 5. Quit; both songs are stored.
key ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
titles=$(song_titles)
echo "$titles" | grep -q '|a|' || fail "the store lacks a: $titles"
echo "$titles" | grep -q '|b|' || fail "the store lacks b: $titles"
echo "song table journey: all steps held"
