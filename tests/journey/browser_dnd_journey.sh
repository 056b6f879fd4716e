#!/usr/bin/env bash
# The library browser by mouse, as a musician arranges practice material: a
# song dragged from All Tunes onto a playlist, a playlist dragged into a
# folder and then copied there with Ctrl held, Get Info from a song's context
# menu, a playlist deleted with the Delete key; after quitting, the store
# holds the song in its playlist, the moved playlist, the copy, and not the
# deleted one.
#
# browser_dnd_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="browser drag and drop journey"
journey_on_exit() {
  [ -z "${JOURNEY_SHOTS:-}" ] || cp "$work"/run*.log "$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)" "$JOURNEY_SHOTS/" 2>/dev/null
}
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/etude.wav" synth 20 sine 440 gain -12
start_display_and_bus

key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
add_menu() { xdotool mousemove --window "$window" $(at playlistsAddButton) click 1; sleep 0.8; }
# A point of the outline, from its top-left corner; rows are about 21 pixels.
in_outline() { top_left playlistOutlineView | awk -v x="$1" -v y="$2" '{ print $1 + x, $2 + y }'; }
outline_row() { in_outline 90 $((7 + 14 * $1)); }
# The middle of a row (1-based) of the song table.
in_row() {
  local top bottom
  top=$(top_left mediaItemsTableHeader | awk '{ print $2 }')
  bottom=$(at mediaItemsTableHeader | awk -v t="$top" '{ print 2 * $2 - t }')
  top_left mediaItemsTableHeader | awk -v b="$bottom" -v r="$1" '{ print $1 + 120, b + int((r - 0.5) * 22) }'
}
shot() {
  [ -n "${JOURNEY_SHOTS:-}" ] || return 0
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$JOURNEY_SHOTS/$1.png" -y || true
}
# A drag as a hand makes it: press, several small moves, release (window
# coordinates). With a fifth argument, that key is held from the third move
# to the release.
drag() {
  local from_x=$1 from_y=$2 to_x=$3 to_y=$4 held=${5:-} i
  xdotool mousemove --window "$window" "$from_x" "$from_y"
  sleep 0.3
  xdotool mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    [ "$i" != 3 ] || [ -z "$held" ] || xdotool keydown "$held"
    xdotool mousemove --window "$window" $((from_x + (to_x - from_x) * i / 8)) $((from_y + (to_y - from_y) * i / 8))
    sleep 0.15
  done
  sleep 0.4
  xdotool mouseup 1
  [ -z "$held" ] || xdotool keyup "$held"
  sleep 1
}
store() {
  local db
  db=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
  [ -n "$db" ] || return 0
  sqlite3 "$db" "$1" 2>/dev/null || true
}
table_like() { store "select name from sqlite_master where type='table' and upper(name) like '$1'" | head -1; }

# 1. One song opened with the program; the song list shown.
start "$work/run1.log" "$work/etude.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 bash -c "$(declare -f mpris title_is); title_is etude" || fail "MPRIS does not name the song"
if wait_for 5 has_alert; then
  xdotool windowfocus --sync "$(other_window)"
  key Return
fi
xdotool windowsize --sync "$window" 1000 700
QT_QPA_PLATFORM=xcb "$layout_tool" 1000 700 --song-list playlistOutlineView playlistsAddButton mediaItemsTableHeader \
  > "$work/layout" 2> "$work/layout.log" || fail "the layout lacks the browser: $(cat "$work/layout")"
xdotool windowfocus --sync "$window"
sleep 1
key ctrl+l
shot 1-songlist

# 2. The music library's group folded; a playlist, a folder and a second
# playlist (inside the folder, which is selected then) made. The rows are then:
# 2 All Tunes, 4 the playlists group, 5 Warm-ups, 6 Drop me, 7 Scales.
xdotool mousemove --window "$window" $(in_outline 11 7) click 1
sleep 0.5
xdotool mousemove --window "$window" $(outline_row 2) click 1
sleep 0.5
add_menu
key Down Return
xdotool type --delay 40 "Scales"
key Return
add_menu
key Down Down Return
xdotool type --delay 40 "Warm-ups"
key Return
add_menu
key Down Return
xdotool type --delay 40 "Drop me"
key Return
sleep 1
shot 2-made

# 3. The song dragged from All Tunes onto Scales.
xdotool mousemove --window "$window" $(outline_row 2) click 1
sleep 0.8
drag $(in_row 1) $(outline_row 7)
shot 3-song-dropped
# 4. Scales dragged into Warm-ups (it goes last there, row 7 again), then
# dragged with Ctrl held onto the playlists group: a copy at its end (row 8).
drag $(outline_row 7) $(outline_row 5)
shot 4-moved
drag $(outline_row 7) $(outline_row 4) ctrl
shot 5-copied
# Rows now: 5 Warm-ups, 6 Drop me, 7 Scales (in the folder), 8 Copy of Scales.

# 5. A right click on the song in All Tunes; Get Info from its menu (the
# sixth item while no marks are copied) opens on it.
xdotool mousemove --window "$window" $(outline_row 2) click 1
sleep 0.8
xdotool mousemove --window "$window" $(in_row 1) click 3
sleep 0.8
shot 6-menu
key Down Down Down Down Down Return
info_window() { xdotool search --onlyvisible --name '^Get Info$' 2>/dev/null | head -1; }
wait_for 10 bash -c "[ -n \"\$(xdotool search --onlyvisible --name '^Get Info\$' 2>/dev/null)\" ]" \
  || fail "Get Info did not open"
shot 7-get-info
xdotool windowfocus --sync "$(info_window)"
key Escape
xdotool windowfocus --sync "$window"
sleep 0.5

# 6. Drop me selected in the outline, Delete pressed and confirmed.
xdotool mousemove --window "$window" $(outline_row 6) click 1
sleep 0.5
key Delete
if wait_for 5 has_alert; then
  shot 8-confirm
  xdotool windowfocus --sync "$(other_window)"
  key Return
fi
sleep 1
shot 9-deleted

# 7. Quit; the store has the song in Scales, Scales in Warm-ups, the copy in
# the playlists group, and no Drop me.
xdotool windowfocus --sync "$window"
key ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
pk() { store "select Z_PK from Z_CVLMediaPlaylist where A_name = '$1'" | head -1; }
scales=$(pk Scales)
folder=$(pk Warm-ups)
group=$(pk 'Practyx Playlists')
copy=$(pk 'Copy of Scales')
playlists=$(store "select A_name from Z_CVLMediaPlaylist")
[ -n "$scales" ] && [ -n "$folder" ] && [ -n "$group" ] || fail "playlists are missing: $playlists"
[ -n "$copy" ] || fail "no copy of Scales: $playlists"
! echo "$playlists" | grep -qx 'Drop me' || fail "Drop me was not deleted: $playlists"
[ "$(store "select Z_OWNER from Z_CVLMediaPlaylist_children where Z_TARGET = $scales")" = "$folder" ] \
  || fail "Scales is not in Warm-ups"
[ "$(store "select Z_OWNER from Z_CVLMediaPlaylist_children where Z_TARGET = $copy")" = "$group" ] \
  || fail "the copy is not in the playlists group"
songs=$(store "select count(*) from Z_CVLMediaPlaylist_mediaItems where Z_OWNER = $scales")
[ "$songs" = 1 ] || fail "Scales holds $songs songs, not the one dropped"
echo "browser drag and drop journey: all steps held"
