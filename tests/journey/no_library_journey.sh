#!/usr/bin/env bash
# A music folder that goes away while the program runs, as a musician meets
# it: the real binary on a virtual X server, with a scratch home whose music
# folder holds 30 generated songs. With the folder moved away, choosing Songs
# shows the page that says the folder is not found (with its texts and a
# Retry button) and asks for the folder; with the folder back, Retry shows
# the Songs page again, whose first song then plays (MPRIS names it).
#
# no_library_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="no library journey"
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
# Where a page's controls lie, as the layout tool finds them on that page of
# a window of the program's size. The tool has a home of its own, with a
# music folder it can read.
layout_of() {
  local page=$1 size
  shift
  size=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { sub("x", " ", $2); print $2 }')
  mkdir -p "$work/layout-home/Music"
  # The tool lays out a window of its own, beside the program: on a loaded
  # machine under the sanitizers its library's page was once not up in time
  # three runs in a row, so it gets more runs, a moment apart.
  local try
  for try in 1 2 3 4 5 6; do
    [ "$try" = 1 ] || sleep 1
    HOME=$work/layout-home XDG_CONFIG_HOME=$work/layout-home/.config XDG_DATA_HOME=$work/layout-home/.local/share \
      XDG_CACHE_HOME=$work/layout-home/.cache \
      QT_QPA_PLATFORM=xcb "$layout_tool" $size --song-list --library-tab "$page" playlistOutlineView "$@" \
        > "$work/layout" 2> "$work/layout.log" && break
  done
  local name
  for name in playlistOutlineView "$@"; do
    grep -q "^$name " "$work/layout" || fail "the layout lacks $name on the $page page: $(cat "$work/layout" "$work/layout.log")"
  done
  xdotool windowfocus --sync "$window"
  sleep 0.5
}
# A grab of a view where the layout puts it (its whole area), the pointer
# left out, as RGB bytes.
grab_of() {
  local x y left top cx cy
  read -r x y < <(xdotool getwindowgeometry "$window" | awk '/Position/ { sub(",", " ", $2); print $2 }')
  read -r cx cy left top < <(awk -v n="$1" '$1 == n { print $2, $3, $4, $5 }' "$work/layout")
  ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "$((2 * (cx - left)))x$((2 * (cy - top)))" \
    -i "$DISPLAY+$((x + left)),$((y + top))" -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2> /dev/null
}
colours() { od -An -v -tx1 -w3 | sort -u | wc -l; }
# Words show in many colours (their edges smoothed); an empty area in one.
shows_words() { [ "$(grab_of "$1" | colours)" -ge 3 ]; }
# The strip along a page's left edge, inside its margin, where the page draws
# nothing: one colour, unless a page shown before it shows through.
edge_is_plain() {
  local x y left top cx cy
  read -r x y < <(xdotool getwindowgeometry "$window" | awk '/Position/ { sub(",", " ", $2); print $2 }')
  read -r cx cy left top < <(awk -v n="$1" '$1 == n { print $2, $3, $4, $5 }' "$work/layout")
  [ "$(ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "16x$((2 * (cy - top) - 8))" \
    -i "$DISPLAY+$((x + left + 4)),$((y + top + 4))" -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2> /dev/null | colours)" = 1 ]
}
# The outline's header as it looks now: while the song list slides in, it
# lies elsewhere.
header_grab() {
  local x y left top
  read -r x y < <(xdotool getwindowgeometry "$window" | awk '/Position/ { sub(",", " ", $2); print $2 }')
  read -r left top < <(top_left playlistOutlineView)
  ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size 120x14 -i "$DISPLAY+$((x + left + 10)),$((y + top))" \
    -frames:v 1 -f rawvideo - 2> /dev/null | md5sum
}
header_steady() {
  local first
  first=$(header_grab)
  sleep 0.3
  [ "$(header_grab)" = "$first" ]
}
list_rests() { [ "$(header_grab)" = "$list_look" ]; }
show_list() {
  xdotool key --clearmodifiers ctrl+l
  wait_for 15 list_rests || fail "the song list did not come to rest after Ctrl+L"
}
# The music library's pages are the rows below the outline's first group
# (rows about 14 pixels high): Songs, Playlists, Artists, Albums. The first
# click into a window that was just raised may only focus it.
outline_point() { top_left playlistOutlineView | awk -v k="$1" '{ print $1 + 70, $2 + 7 + k * 14 }'; }
item_row() {
  local bottom
  bottom=$(awk '$1 == "itemsTableHeader" { print 2 * $3 - $5 }' "$work/layout")
  top_left itemsTableHeader | awk -v b="$bottom" -v r="$1" '{ print $1 + 60, b + 6 + (r - 1) * 30 }'
}
play_row() {
  for _ in 1 2 3 4; do
    xdotool mousemove --window "$window" $(item_row "$1") click --repeat 2 --delay 80 1
    wait_for 8 title_is "$2" && return 0
  done
  return 1
}

# 1. The first start syncs the music folder; the Albums page is chosen, so
# that Songs is a new choice later.
start "$work/run1.log"
window=$(await_main_window) || fail "no window"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
wait_for 60 manager_line "$work/run1.log" 'iTunes Sync UI Notification Complete' || fail "the folder was not synced"
wait_for 60 grep -q 'Library ready' "$work/run1.log" || fail "the store did not open"
xdotool windowsize --sync "$window" 1100 760
sleep 1
layout_of kAlbumsSelectedTabIdentifier itemsTableHeader
wait_for 15 header_steady || fail "the song list shown at the start did not come to rest"
list_look=$(header_grab)
show_list
for _ in 1 2; do
  xdotool mousemove --window "$window" $(outline_point 4) click 1
  sleep 0.5
done

# 2. The folder moved away, Songs chosen: the program asks for the folder
# and shows the page that says it is not found.
mv "$music" "$HOME/Music moved"
for _ in 1 2 3; do
  xdotool mousemove --window "$window" $(outline_point 1) click 1
  wait_for 8 has_alert && break
done
has_alert || { shot 1-no-prompt; fail "choosing Songs without the folder did not ask for it"; }
shot 1-prompt
prompt=$(other_window)
key_until 3 "$prompt" Escape no_alert || fail "the folder prompt did not close on Escape"
page=kNoItunesLibraryFoundSelectedTabIdentifier
layout_of $page $page noITunesLibraryTitleTextField noITunesLibraryDescriptionTextField noITunesLibraryRetryButton
shot 2-no-library
wait_for 5 edge_is_plain $page || fail "the Albums page shows through the page without the folder"
for view in noITunesLibraryTitleTextField noITunesLibraryDescriptionTextField noITunesLibraryRetryButton; do
  wait_for 5 shows_words "$view" || fail "the page without the folder shows no words in $view"
done
title_look=$(grab_of noITunesLibraryTitleTextField | md5sum)

# 3. The folder back, Retry: the Songs page, whose first song plays.
mv "$HOME/Music moved" "$music"
xdotool mousemove --window "$window" $(at noITunesLibraryRetryButton) click 1
sleep 1
no_alert || { shot 3-prompt-again; fail "Retry with the folder back asked for it again"; }
shot 3-songs
[ "$(grab_of noITunesLibraryTitleTextField | md5sum)" != "$title_look" ] ||
  fail "the page without the folder stayed after Retry"
layout_of kSongsSelectedTabIdentifier itemsTableHeader
play_row 1 "Tune 01" || { shot 4-not-played; fail "the Songs page did not come back: $(mpris Metadata)"; }
key ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
echo "$journey: passed"
