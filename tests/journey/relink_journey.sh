#!/usr/bin/env bash
# Songs whose files are gone, as a musician meets them: the real binary on a
# virtual X server, with a scratch home whose music folder holds 30 generated
# songs. Two files tagged like two of those songs are opened with the
# program; with the program closed, the files the two songs play from are
# removed. Started again, the first song chosen brings up the song locator,
# which suggests its twin in the music folder; "Use Suggested" makes it play
# (MPRIS). The second one's locator leads to the music-library song selector,
# where a song of the Songs page is chosen with "Select": the store then
# holds both songs pointing into the music folder.
#
# relink_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="relink journey"
journey_on_exit() { [ -z "${JOURNEY_SHOTS:-}" ] || cp "$work"/run*.log "$JOURNEY_SHOTS/" 2>/dev/null; }
source "$(dirname "$0")/common.sh"

music="$HOME/Music"
make_three_albums "$music"
# Tagged like "Tune 05" (Ann, Alpha) and "Tune 25" (Bob, Gamma), of the same length.
ffmpeg -loglevel error -i "$work/tone.wav" -metadata title="Tune 05" -metadata artist=Ann -metadata album=Alpha \
  "$work/a.wav"
ffmpeg -loglevel error -i "$work/tone.wav" -metadata title="Tune 25" -metadata artist=Bob -metadata album=Gamma \
  "$work/b.wav"
# Where each tagged song's twin lies in the music folder (files named against the titles).
twin_of() { case $1 in "Tune 05") echo "$music/Alpha/26.mp3" ;; "Tune 25") echo "$music/Gamma/06.mp3" ;; esac; }

start_display_and_bus

key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
shot() {
  sleep 0.8
  [ -n "${JOURNEY_SHOTS:-}" ] || return 0
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$JOURNEY_SHOTS/$1.png" -y || true
}
store_file() { find "$HOME" -name 'Sonoverse.sqlite' | head -1; }
songs_table() {
  sqlite3 "$(store_file)" "select name from sqlite_master where type='table' and upper(name) like '%MEDIAITEMLOCALDATA'" |
    head -1
}
column_of() {
  sqlite3 "$(store_file)" "select name from pragma_table_info('$(songs_table)') where upper(name) like '%\\_$1' escape '\\'" |
    head -1
}
# A stored file URL as a path.
path_of() { python3 -c 'import sys, urllib.parse as u; print(u.unquote(u.urlparse(sys.argv[1]).path))' "$1"; }
# Where the song of that title plays from, as the store holds it.
asset_path_of() {
  local url
  url=$(sqlite3 "$(store_file)" "select $(column_of ASSETURL) from $(songs_table) where $(column_of TITLE) = '$1'")
  path_of "$url"
}
# The song locator and the song selector are sheets: windows of the program
# that stand for the main window (another window of it may show meanwhile).
sheet() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$practyx" 2> /dev/null); do
    [ "$w" != "$window" ] || continue
    xprop -id "$w" WM_TRANSIENT_FOR 2> /dev/null | grep -q 'window id' && { echo "$w"; return 0; }
  done
  return 1
}
has_sheet() { sheet > /dev/null; }
no_sheet() { ! has_sheet; }
# Where the controls lie: the main window's song list, or a sheet of its
# size (--locator, --selector), as the layout tool finds them.
layout_of() { # <size> <tool options and names...>
  local size=$1
  shift
  mkdir -p "$work/layout-home/Music"
  for _ in 1 2 3; do
    HOME=$work/layout-home XDG_CONFIG_HOME=$work/layout-home/.config XDG_DATA_HOME=$work/layout-home/.local/share \
      XDG_CACHE_HOME=$work/layout-home/.cache QT_QPA_PLATFORM=xcb "$layout_tool" $size "$@" \
      > "$work/layout" 2> "$work/layout.log" && break
  done
  local name
  for name in "$@"; do
    [[ $name == --* || $name == k*Identifier ]] && continue
    grep -q "^$name " "$work/layout" || fail "the layout lacks $name: $(cat "$work/layout" "$work/layout.log")"
  done
}
size_of() { xdotool getwindowgeometry "$1" | awk '/Geometry/ { sub("x", " ", $2); print $2 }'; }
# A click in a sheet at a point of its layout, the sheet raised first.
click_in() { # <window> <x> <y>
  xdotool windowraise "$1"
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.4
}
# The middle of row N (1-based) of the song list, rows about 20 pixels high
# below its header.
song_row() {
  local top bottom
  top=$(top_left mediaItemsTableHeader | awk '{ print $2 }')
  bottom=$(at mediaItemsTableHeader | awk -v t="$top" '{ print 2 * $2 - t }')
  top_left mediaItemsTableHeader | awk -v b="$bottom" -v r="$1" '{ print $1 + 120, b + int((r - 0.5) * 20) }'
}
# The middle of row N (1-based) of a music-library page, rows 30 pixels high.
item_row() {
  local bottom
  bottom=$(awk '$1 == "itemsTableHeader" { print 2 * $3 - $5 }' "$work/layout")
  top_left itemsTableHeader | awk -v b="$bottom" -v r="$1" '{ print $1 + 60, b + 6 + (r - 1) * 30 }'
}
# A row of the song list double-clicked until a sheet comes up for it.
choose_row() {
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$window" 2> /dev/null || true
    xdotool mousemove --window "$window" $(song_row "$1") click --repeat 2 --delay 80 1
    wait_for 10 has_sheet && return 0
  done
  return 1
}
# Whether a row of a sheet shows words (many colours, their edges smoothed)
# rather than an empty row's one colour.
row_shows_words() { # <window> <row name>
  local x y left top
  read -r x y < <(xdotool getwindowgeometry "$1" | awk '/Position/ { sub(",", " ", $2); print $2 }')
  read -r left top < <(top_left "$2")
  xdotool windowraise "$1"
  [ "$(ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size 120x16 -i "$DISPLAY+$((x + left + 2)),$((y + top + 2))" \
    -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2> /dev/null | od -An -v -tx1 -w3 | sort -u | wc -l)" -ge 3 ]
}
current_title() { mpris Metadata | grep -A1 '"xesam:title"' | sed -n 's/.*string "\(.*\)"$/\1/p' | tail -1; }

# 1. The two files opened with the program: imported; the results answered.
start "$work/run1.log" "$work/a.wav" "$work/b.wav"
window=$(await_main_window) || fail "no window"
names_a_song() { title_is "Tune 05" || title_is "Tune 25"; }
wait_for 60 names_a_song ||
  fail "MPRIS names neither song: $(mpris Metadata)"
if wait_for 20 has_alert; then
  key_until 3 "$(other_window)" Return no_alert || fail "the import results stayed"
fi
wait_for 60 grep -q 'Library ready' "$work/run1.log" || fail "the store did not open"
sleep 1
xdotool windowfocus --sync "$window" 2> /dev/null || true
key ctrl+q
await_exit "Ctrl+Q after the import" || fail "Ctrl+Q did not end the program with 0"

# 2. With the program closed, the files both songs play from are removed:
# their copies in the program's library and the files they came from.
[ "$(sqlite3 "$(store_file)" "select count(*) from $(songs_table)")" = 2 ] || fail "the import did not store two songs"
while IFS='|' read -r asset cached; do
  for url in "$asset" "$cached"; do
    [ -z "$url" ] || rm -f "$(path_of "$url")"
  done
done < <(sqlite3 "$(store_file)" "select $(column_of ASSETURL), $(column_of CACHEDAUDIODATAURL) from $(songs_table)")
[ ! -e "$work/a.wav" ] && [ ! -e "$work/b.wav" ] || fail "the files the songs came from are still there"

# 3. Started again: a song of the list chosen brings up the locator, which
# suggests the music folder's twin; "Use Suggested" makes it playable, and
# Space plays it.
start "$work/run2.log"
window=$(await_main_window) || fail "no window on the second start"
manager_line() { grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ M<iTunesManager>: $2" "$1"; }
wait_for 60 manager_line "$work/run2.log" 'iTunes Sync UI Notification Complete' || fail "the folder was not synced"
xdotool windowsize --sync "$window" 1000 700
sleep 1
layout_of "1000 700" --song-list mediaItemsTableHeader
# Shown already, for the song the program came back to cannot play; else shown now.
xdotool windowfocus --sync "$window" 2> /dev/null || true
key ctrl+l
# The list shows the songs newest first: the first file opened is row 2.
choose_row 2 || { shot 1-no-locator; fail "choosing a song whose file is gone brought up no locator"; }
first=$(current_title)
[ "$first" = "Tune 05" ] || fail "row 2 is not the first song opened: $(mpris Metadata)"
twin=$(twin_of "$first")
locator=$(sheet)
layout_of "$(size_of "$locator")" --locator suggestedRow0 useSuggestedButton
wait_for 5 row_shows_words "$locator" suggestedRow0 || { shot 1-no-suggestion; fail "the locator suggests nothing"; }
shot 1-locator
click_in "$locator" $(at suggestedRow0)
sleep 0.6
click_in "$locator" $(at suggestedRow0)
click_in "$locator" $(at useSuggestedButton)
wait_for 10 no_sheet || { shot 2-locator-stayed; fail "\"Use Suggested\" left the locator up"; }
for _ in 1 2 3; do
  xdotool windowfocus --sync "$window" 2> /dev/null || true
  key space
  wait_for 10 status_is Playing && break
done
status_is Playing || { shot 2-not-playing; fail "$first did not play after \"Use Suggested\": $(mpris PlaybackStatus)"; }
title_is "$first" || fail "another song plays: $(mpris Metadata)"
key space
wait_for 10 status_is Paused || fail "Space did not pause"

# 4. The other song: its locator's "Locate in Music Library" opens the
# selector on the Songs page; a song chosen there and "Select" relink it.
layout_of "1000 700" --song-list mediaItemsTableHeader
xdotool windowfocus --sync "$window" 2> /dev/null || true
key ctrl+l
sleep 1
choose_row 1 || { shot 3-no-locator; fail "the second song brought up no locator"; }
second=$(current_title)
[ "$second" = "Tune 25" ] || fail "row 1 is not the second song opened: $(mpris Metadata)"
locator=$(sheet)
layout_of "$(size_of "$locator")" --locator locateITunesButton
click_in "$locator" $(at locateITunesButton)
another_sheet() { local now; now=$(sheet) && [ "$now" != "$locator" ]; }
wait_for 10 another_sheet ||
  fail "\"Locate in Music Library\" did not open the selector"
selector=$(sheet)
shot 3-selector
layout_of "$(size_of "$selector")" --selector --library-tab kSongsSelectedTabIdentifier itemsTableHeader selectButton
# The first click into a sheet just raised may only focus it; a second one,
# well apart from the first, keeps the same row.
click_in "$selector" $(item_row 3)
sleep 0.6
click_in "$selector" $(item_row 3)
click_in "$selector" $(at selectButton)
wait_for 10 no_sheet || { shot 4-selector-stayed; fail "\"Select\" left the selector up"; }
shot 5-relinked

# 5. Closed: the store holds both songs pointing into the music folder, the
# first at its twin.
xdotool windowfocus --sync "$window" 2> /dev/null || true
key ctrl+q
await_exit "Ctrl+Q after relinking" || fail "Ctrl+Q did not end the program with 0"
[ "$(asset_path_of "$first")" = "$twin" ] || fail "$first points at $(asset_path_of "$first"), not at $twin"
# The second song took the chosen song's place (and its title): it points at
# a song of the music folder other than the first one's twin.
while read -r url; do
  path=$(path_of "$url")
  case $path in
    "$twin") ;;
    "$music"/*) chosen=$path ;;
    *) fail "a song still points outside the music folder: $path" ;;
  esac
done < <(sqlite3 "$(store_file)" "select $(column_of ASSETURL) from $(songs_table)")
[ -n "${chosen:-}" ] && [ -e "$chosen" ] || fail "the selector's choice did not relink $second"
echo "$journey: passed"
