#!/usr/bin/env bash
# The library outline as a musician meets it, by keyboard and mouse: the real program on
# a virtual X server with a scratch home. Shows the song list, makes and names
# a playlist and a folder from the add button's menu, deletes a playlist,
# quits, and finds the names in the store and the outline as it was left.
#
# library_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="library journey"
journey_on_exit() { [ -z "${JOURNEY_SHOTS:-}" ] || cp "$work"/run*.log "$JOURNEY_SHOTS/" 2>/dev/null; }
source "$(dirname "$0")/common.sh"

start_display_and_bus

key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
# The add button's menu, opened with a click.
add_menu() { xdotool mousemove --window "$window" $(at playlistsAddButton) click 1; sleep 0.8; }
# A row of the outline: x and y from the outline's top-left corner.
in_outline() { top_left playlistOutlineView | awk -v x="$1" -v y="$2" '{ print $1 + x, $2 + y }'; }
# With JOURNEY_SHOTS set, a picture of the screen at each named step.
shot() {
  [ -n "${JOURNEY_SHOTS:-}" ] || return 0
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$JOURNEY_SHOTS/$1.png" -y || true
}
store_rows() {
  local store table
  store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
  [ -n "$store" ] || return 0
  table=$(sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%MEDIAPLAYLIST'" | head -1)
  sqlite3 "$store" "select * from $table" 2>/dev/null
}

# 1. The song list: the outline has the keyboard, All Tunes is selected.
start "$work/run1.log"
window=$(await_main_window) || fail "no window"
xdotool windowsize --sync "$window" 900 640
QT_QPA_PLATFORM=xcb "$layout_tool" 900 640 --song-list playlistOutlineView playlistsAddButton playlistsDelButton \
  > "$work/layout" 2> "$work/layout.log" || fail "the layout lacks the outline: $(cat "$work/layout")"
xdotool windowfocus --sync "$window"
sleep 2
key ctrl+l
# Into the outline: a click on All Tunes.
xdotool mousemove --window "$window" $(in_outline 90 91) click 1
sleep 0.5
shot 1-songlist
# 2. From the add button's menu: a playlist, named, then a folder.
add_menu
shot 15-menu
key Down Return
xdotool type --delay 40 "Scales"
shot 2-naming
key Return
add_menu
key Down Down Return
key Return
# 3. A second playlist, then deleted from the delete button.
add_menu
key Down Return
xdotool type --delay 40 "Drop me"
key Return
xdotool mousemove --window "$window" $(at playlistsDelButton) click 1
sleep 1
# Answer a question if one came.
other=$(xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" | head -1 || true)
if [ -n "$other" ]; then xdotool windowfocus --sync "$other"; key Return; fi
sleep 1
# 4. Fold the music library's group, quit and look at the store and the saved state.
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" $(in_outline 11 7) click 1
sleep 0.5
key ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
rows=$(store_rows)
scales=$(echo "$rows" | grep '|Scales|' | head -1)
[ -n "$scales" ] || fail "the store has no playlist named Scales: $rows"
sort_index=$(echo "$scales" | cut -d'|' -f6)
[ -n "$sort_index" ] && [ "$sort_index" != 2147483647 ] || fail "Scales has no place among its siblings: $scales"
echo "$rows" | grep -q '|Untitled Folder|' || fail "the store has no new folder: $rows"
! echo "$rows" | grep -q '|Drop me|' || fail "the deleted playlist is still stored"
state_file=$XDG_CONFIG_HOME/$(ls "$XDG_CONFIG_HOME" | head -1)/WindowState.json
[ -f "$state_file" ] || state_file=$(find "$HOME" -name WindowState.json | head -1)
[ -f "$state_file" ] || fail "no saved window state"
browser_state() {
  python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); print(json.dumps(s.get("libraryBrowser"), sort_keys=True))' "$1"
}
first=$(browser_state "$state_file")
echo "$first" | grep -q "\"selectedTabIdentifier\"" || fail "no page saved: $first"
echo "$first" | grep -q '"expandedPathsArray": \["' || fail "no expanded nodes saved: $first"

# 5. Back again: the outline as it was left (the folded group stays folded),
# which the next quit saves the same.
start "$work/run2.log"
window=$(await_main_window) || fail "no window after restart"
sleep 2
xdotool windowfocus --sync "$window"
key ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the second run with 0"
second=$(browser_state "$state_file")
[ "$(echo "$first" | python3 -c 'import json,sys; print(json.load(sys.stdin)["expandedPathsArray"])')" = \
  "$(echo "$second" | python3 -c 'import json,sys; print(json.load(sys.stdin)["expandedPathsArray"])')" ] \
  || fail "the expanded nodes came back otherwise: $first / $second"
echo "library journey: all steps held"
