#!/usr/bin/env bash
# The music library's panes as a musician meets them: the real binary on a
# virtual X server, with a scratch home whose music folder holds 30 generated
# songs in three albums by two artists and a playlist file in a sub-folder.
# The music folder's Songs list every song by title; the filter narrows them
# and a double click plays one and hides the list. Albums lists the three
# albums and a chosen one its songs; Playlists shows the sub-folder and the
# playlist's songs. The sync menu disconnects the library (and a restart
# stays disconnected), connects it again, and pauses automatic sync for
# 15 minutes, which the defaults keep.
#
# library_panes_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="library panes journey"
journey_on_exit() { [ -z "${JOURNEY_SHOTS:-}" ] || cp "$work"/run*.log "$JOURNEY_SHOTS/" 2>/dev/null; }
source "$(dirname "$0")/common.sh"

music="$HOME/Music"
make_three_albums "$music"
mkdir -p "$music/Lists"
printf '#EXTM3U\n../Gamma/%s.mp3\n../Alpha/%s.mp3\n' 08 27 > "$music/Lists/practice.m3u" # Tune 23, Tune 04

start_display_and_bus

key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
# Each step's picture, after a moment for the panes to load what it asked for.
shot() {
  sleep 0.8
  [ -n "${JOURNEY_SHOTS:-}" ] || return 0
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$JOURNEY_SHOTS/$1.png" -y || true
}
manager_line() { grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ M<iTunesManager>: $2" "$1"; }
defaults_value() {
  python3 - "$(find "$XDG_CONFIG_HOME" -name defaults.plist | head -1)" "$1" <<'EOF_PY'
import datetime, plistlib, sys
value = plistlib.load(open(sys.argv[1], 'rb')).get(sys.argv[2], 'absent')
if isinstance(value, datetime.datetime):
    value = int(value.replace(tzinfo=datetime.timezone.utc).timestamp())
elif isinstance(value, float):
    value = int(value)
print(value)
EOF_PY
}
# Where a page's controls lie, as the layout tool finds them on that page of
# a window of the program's size.
layout_of() {
  local size
  size=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { sub("x", " ", $2); print $2 }')
  # A music folder the tool can read, or its music-library pages say there is none.
  mkdir -p "$work/layout-home/Music"
  for _ in 1 2 3; do
    # A home of its own: what the program keeps of its window in its settings
    # must not move the tool's views away from where the program shows them.
    HOME=$work/layout-home XDG_CONFIG_HOME=$work/layout-home/.config XDG_DATA_HOME=$work/layout-home/.local/share \
      XDG_CACHE_HOME=$work/layout-home/.cache \
      QT_QPA_PLATFORM=xcb "$layout_tool" $size --song-list --library-tab "$1" playlistOutlineView filterSearchField \
        itemsTableView itemsTableHeader refreshITunesButton ${2:-} > "$work/layout" 2> "$work/layout.log" && break
  done
  [ -s "$work/layout" ] && grep -q itemsTableHeader "$work/layout" || fail "the layout lacks the $1 page: $(cat "$work/layout")"
  # The tool is a client of the display too: the program takes the focus back.
  xdotool windowfocus --sync "$window"
  sleep 0.5
}
# A grab of the outline's first group header ("Music Library") where the
# layout puts it, the pointer left out.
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
# The song list at rest: its outline's header looks as when the list was
# first seen standing (list_look) — while the list slides, it lies elsewhere.
list_rests() { [ "$(header_grab)" = "$list_look" ]; }
# Shows the song list. It slides in from the top over 0.2 s, longer on a
# loaded machine: a click before it rests lands a row or more too high.
show_list() {
  xdotool key --clearmodifiers ctrl+l
  wait_for 15 list_rests || fail "the song list did not come to rest after Ctrl+L"
}
# The middle of a row (1-based) of the items table, rows about 30 pixels high at most.
item_row() {
  local bottom
  bottom=$(awk '$1 == "itemsTableHeader" { print 2 * $3 - $5 }' "$work/layout")
  top_left itemsTableHeader | awk -v b="$bottom" -v r="$1" '{ print $1 + 60, b + 6 + (r - 1) * 30 }'
}
source_row() { top_left sourceListOutlineView | awk -v y="$1" '{ print $1 + 100, $2 + y }'; }
# The music library's pages are the rows below the outline's first group
# (rows about 14 pixels high): Songs, Playlists, Artists, Albums.
# The first click into a window that was just raised may only focus it: a
# second click on the same row changes nothing more.
outline_row() {
  local point
  point=$(top_left playlistOutlineView | awk -v k="$1" '{ print $1 + 70, $2 + 7 + k * 14 }')
  xdotool mousemove --window "$window" $point click 1
  sleep 0.5
  xdotool mousemove --window "$window" $point click 1
  sleep 0.5
}
sync_menu() {
  xdotool mousemove --window "$window" $(at refreshITunesButton) click 3
  sleep 0.8
}
# Chooses in the sync menu with keys ($2...) until the manager logs $1 in the
# log of this run ($log); a menu that was not up yet is asked for again.
choose_in_sync_menu() {
  local line=$1
  shift
  for _ in 1 2 3; do
    sync_menu
    key "$@"
    wait_for 8 manager_line "$log" "$line" && return 0
    key Escape Escape
  done
  return 1
}
double_click() { xdotool mousemove --window "$window" "$1" "$2" click --repeat 2 --delay 80 1; }
# Double-clicks an items row until MPRIS names the song: a pane fills its
# list a moment after it is shown.
# $3, when given, is a source row (pixels below the source list's top) to
# click first.
play_row() {
  for _ in 1 2 3 4; do
    if [ -n "${3:-}" ]; then
      xdotool mousemove --window "$window" $(source_row "$3") click 1
      sleep 0.8
    fi
    double_click $(item_row "$1")
    wait_for 8 title_is "$2" && return 0
  done
  return 1
}

# 1. The first start syncs the music folder.
start "$work/run1.log"
window=$(await_main_window) || fail "no window"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
wait_for 60 manager_line "$work/run1.log" 'iTunes Sync UI Notification Complete' || fail "the folder was not synced"
wait_for 60 grep -q 'Library ready' "$work/run1.log" || fail "the store did not open"
xdotool windowsize --sync "$window" 1100 760
sleep 1

# 2. The song list, the music folder's Songs: by title, filtered, one played.
# Without a song the program shows the list: how its outline looks at rest.
layout_of kSongsSelectedTabIdentifier
wait_for 15 header_steady || fail "the song list shown at the start did not come to rest"
list_look=$(header_grab)
show_list
outline_row 1
sleep 1
shot 1-songs
play_row 1 "Tune 01" || fail "the first row by title is not Tune 01: $(mpris Metadata)"
show_list
xdotool mousemove --window "$window" $(at filterSearchField) click 1
xdotool type --delay 60 "tune 17"
sleep 1
shot 2-filtered
play_row 1 "Tune 17" || fail "the filtered row did not play: $(mpris Metadata)"
shot 3-list-hidden

# 3. Albums: three albums; Gamma's songs by track.
layout_of kAlbumsSelectedTabIdentifier sourceListOutlineView
show_list
outline_row 4
sleep 1
shot 4-albums
# Gamma by typing its name in the album list (its rows are as high as the
# fonts make them); a click on the first row gives the list the focus.
xdotool mousemove --window "$window" $(source_row 20) click 1
sleep 0.5
xdotool type --delay 80 Gamma
sleep 0.8
shot 4-gamma
play_row 1 "Tune 21" || fail "Gamma's first track did not play: $(mpris Metadata)"

# 4. Playlists: the root, the sub-folder, the playlist file's songs.
layout_of kPlaylistsSelectedTabIdentifier sourceListOutlineView
show_list
outline_row 2
sleep 2 # the tree loads; a double click on a row not there yet would be lost
double_click $(source_row 24) # the folder below the root opens (rows 17 pixels high)
sleep 0.8
shot 5-playlists
play_row 2 "Tune 04" 41 || { shot 5-failed; fail "the playlist's second song did not play: $(mpris Metadata)"; }

# 5. The sync menu disconnects; the panes empty; a restart stays disconnected.
show_list
log="$work/run1.log"
choose_in_sync_menu 'didSet state 1 -> 3' Down Down Return || fail "Disconnect did not disconnect"
sleep 1
shot 7-disconnected
key ctrl+l # the list hidden again, so that the next start shows the main area
key ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
[ "$(defaults_value CVLITunesManagerState)" = 3 ] || fail "the disconnection was not kept"
start "$work/run2.log"
window=$(await_main_window) || fail "no window after restart"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
wait_for 60 grep -q 'Library ready' "$work/run2.log" || fail "the store did not open while disconnected"
! grep -q 'M<iTunesManager>: didSet state' "$work/run2.log" || fail "a disconnected manager connected at start"
xdotool windowsize --sync "$window" 1100 760
sleep 1

# 6. Connect, then sync now: the songs come back.
layout_of kSongsSelectedTabIdentifier
show_list
outline_row 1
sleep 1
log="$work/run2.log"
choose_in_sync_menu 'didSet state 3 -> 1' Down Down Return || fail "Connect did not connect"
choose_in_sync_menu 'iTunes Sync UI Notification Complete' Down Return || fail "no sync after connecting"
sleep 1
shot 8-connected
play_row 2 "Tune 02" || fail "the songs did not come back: $(mpris Metadata)"

# 7. Automatic sync paused for 15 minutes: off, and back on in about 900 s.
show_list
sync_menu
key Up Right Down Return # the submenu opens on the switch; the first pause is next
sleep 1
shot 9-paused
now=$(date +%s)
key ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
[ "$(defaults_value UserDefaultsITunesAutoSync)" = False ] || fail "auto-sync is not off: $(defaults_value UserDefaultsITunesAutoSync)"
until_ahead=$(( $(defaults_value UserDefaultsITunesTimeoutSync) - now ))
[ "$until_ahead" -ge 880 ] && [ "$until_ahead" -le 920 ] || fail "auto-sync returns in $until_ahead s, not about 900"
echo "$journey: passed"
