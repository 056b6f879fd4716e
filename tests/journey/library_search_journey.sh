#!/usr/bin/env bash
# The library search as a musician meets it: the real binary on a virtual X
# server, with a scratch home whose music folder holds 30 generated songs in
# three albums (Alpha and Beta by Ann, Gamma by Bob). Two letters typed in
# the search field open the results; a click on the album found shows the
# Albums page with that album chosen and closes the results, and the album's
# first song then plays from the page (MPRIS names it).
#
# library_search_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="library search journey"
journey_on_exit() { [ -z "${JOURNEY_SHOTS:-}" ] || cp "$work"/run*.log "$JOURNEY_SHOTS/" 2>/dev/null; }
source "$(dirname "$0")/common.sh"

music="$HOME/Music"
make_three_albums "$music"

start_display_and_bus

key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
shot() {
  sleep 0.8
  [ -n "${JOURNEY_SHOTS:-}" ] || return 0
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$JOURNEY_SHOTS/$1.png" -y || true
}
manager_line() { grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ M<iTunesManager>: $2" "$1"; }
layout_of() {
  local size
  size=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { sub("x", " ", $2); print $2 }')
  # A music folder the tool can read, or its music-library pages say there is none.
  mkdir -p "$work/layout-home/Music"
  for _ in 1 2 3; do
    HOME=$work/layout-home XDG_CONFIG_HOME=$work/layout-home/.config XDG_DATA_HOME=$work/layout-home/.local/share \
      XDG_CACHE_HOME=$work/layout-home/.cache \
      QT_QPA_PLATFORM=xcb "$layout_tool" $size --song-list --library-tab "$1" songSearchField itemsTableHeader \
        > "$work/layout" 2> "$work/layout.log" && break
  done
  [ -s "$work/layout" ] && grep -q songSearchField "$work/layout" && grep -q itemsTableHeader "$work/layout" ||
    fail "the layout lacks the $1 page: $(cat "$work/layout" "$work/layout.log")"
  xdotool windowfocus --sync "$window"
  sleep 0.5
}
item_row() {
  local bottom
  bottom=$(awk '$1 == "itemsTableHeader" { print 2 * $3 - $5 }' "$work/layout")
  top_left itemsTableHeader | awk -v b="$bottom" -v r="$1" '{ print $1 + 60, b + 6 + (r - 1) * 30 }'
}
popover() { other_window; }
# The middle of a result row (1-based), rows 44 pixels high below a frame of one.
result_row() {
  xdotool getwindowgeometry "$1" | awk -v r="$2" '/Position/ { sub(",", " ", $2); split($2, p, " "); print p[1] + 120, p[2] + 1 + (r - 1) * 44 + 22 }'
}

# 1. The first start syncs the music folder.
start "$work/run1.log"
window=$(await_main_window) || fail "no window"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
wait_for 60 manager_line "$work/run1.log" 'iTunes Sync UI Notification Complete' || fail "the folder was not synced"
wait_for 60 grep -q 'Library ready' "$work/run1.log" || fail "the store did not open"
xdotool windowsize --sync "$window" 1100 760
sleep 1
layout_of kAlbumsSelectedTabIdentifier
key ctrl+l
sleep 1

# 2. Two letters in the search field: the results open under it, the album
# found among them ("al": the Albums header, then Alpha).
for attempt in 1 2 3; do
  # A layout taken while the window still settled may lie beside the field: taken again.
  [ "$attempt" = 1 ] || layout_of kAlbumsSelectedTabIdentifier
  xdotool mousemove --window "$window" $(at songSearchField) click 1
  sleep 0.5
  key ctrl+a BackSpace
  xdotool type --delay 120 "al"
  wait_for 8 has_alert && break
done
found=$(popover || true)
[ -n "$found" ] || { shot 1-no-results; fail "typing showed no results"; }
sleep 1
shot 1-results
# The keyboard stayed in the field: a third letter narrows the same results.
xdotool type --delay 120 "p"
sleep 1
[ "$(popover || true)" = "$found" ] || fail "the results closed while typing"

# 3. A click on Alpha: the Albums page with Alpha chosen, the results closed.
xdotool mousemove $(result_row "$found" 2) click 1
wait_for 8 no_alert || { shot 2-still-open; fail "the results did not close after a choice"; }
shot 2-albums
for _ in 1 2 3 4; do
  xdotool mousemove --window "$window" $(item_row 1) click --repeat 2 --delay 80 1
  wait_for 8 title_is "Tune 01" && break
done
title_is "Tune 01" || fail "Alpha's first track did not play from the Albums page: $(mpris Metadata)"
key ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
