#!/usr/bin/env bash
# Lyrics typed in the real program: the lyrics button clicked, two lines
# typed, the song list shown and the lyrics shown again, Ctrl+Q; the store
# holds the lines with the lyrics-edited flag, and after a restart the main
# area opens in lyrics mode showing text. Points come from the window's own
# layout at the size the journey sets.
#
# lyrics_journey.sh <Practyx binary> <window_layout binary>
set -euo pipefail

program=$1
layout_tool=$2
journey="journey.lyrics"
journey_on_exit() { [ -z "${JOURNEY_SHOTS:-}" ] || cp "$work"/*.png "$work"/run*.log "$JOURNEY_SHOTS/" 2>/dev/null; }
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 20 sine 440 gain -12
start_display_and_bus

width=900 height=640
click() { xdotool mousemove --window "$window" $(at "$1") click 1; sleep 0.5; }
shot() { ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y; }
# The grey levels (0 black, 255 white) of a strip of the main area, from its
# top-left corner: x, y, width, height in window coordinates.
strip() {
  local origin x y
  origin=$(xdotool getwindowgeometry "$window" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
  x=$(( $(echo "$origin" | cut -d' ' -f1) + $2 )); y=$(( $(echo "$origin" | cut -d' ' -f2) + $3 ))
  ffmpeg -loglevel error -i "$work/$1.png" -vf "crop=$4:$5:$x:$y" -f rawvideo -pix_fmt gray - | od -An -v -tu1
}
brightest() { strip "$@" | tr -s ' ' '\n' | grep -v '^$' | sort -n | tail -1; }
darkest() { strip "$@" | tr -s ' ' '\n' | grep -v '^$' | sort -n | head -1; }
# A strip of the main area where the first lines stand (below the waveform's
# light ruler, which lies at the top of the waveform mode).
area_strip() { top_left modeView | awk -v w=$width '{ print $1 + 10, $2 + 30, w - $1 - 40, 60 }'; }

# 1. The song opened with the program; the import's results answered.
start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 title_is song || fail "MPRIS title is not the song's: $(mpris Metadata)"
if wait_for 20 has_alert; then
  xdotool windowfocus --sync "$(other_window)"
  xdotool key --clearmodifiers Return
  wait_for 10 no_alert || fail "the import results stayed"
fi
xdotool windowsize --sync "$window" $width $height
sleep 0.5
QT_QPA_PLATFORM=xcb "$layout_tool" $width $height lyricsButton tunesButton modeView > "$work/layout" \
  2> "$work/layout.log" || fail "the layout lacks a control: $(cat "$work/layout")"

# 2. Lyrics mode; two lines typed into the text.
click lyricsButton
click modeView
xdotool type --delay 30 "Morning comes over the hill"
xdotool key --clearmodifiers Return
xdotool type --delay 30 "slow and steady hear the drums"
sleep 0.5
shot typed
read -r ax ay aw ah <<< "$(area_strip)"
[ "$(brightest typed "$ax" "$ay" "$aw" "$ah")" -gt 200 ] || fail "the lyrics' white page is not shown"
[ "$(darkest typed "$ax" "$ay" "$aw" "$ah")" -lt 80 ] || fail "no typed text in the lyrics"

# 3. The song list over the area, then the lyrics again.
click tunesButton
sleep 0.5
shot list
[ "$(strip list "$ax" "$ay" "$aw" "$ah" | md5sum)" != "$(strip typed "$ax" "$ay" "$aw" "$ah" | md5sum)" ] \
  || fail "the song list did not cover the lyrics"
click lyricsButton
sleep 0.5

# 4. Ctrl+Q; the store holds the lines and the flag.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
songs=$(sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%MEDIAITEMLOCALDATA'" | head -1)
column_like() { sqlite3 "$store" "select name from pragma_table_info('$songs') where upper(name) like '%$1'" | head -1; }
lyrics=$(column_like LYRICS)
edited=$(column_like LYRICSUSEREDITED)
expected=$'Morning comes over the hill\nslow and steady hear the drums'
stored=$(sqlite3 "$store" "select $lyrics from $songs where $lyrics is not null" | head -2)
[ "$stored" = "$expected" ] || fail "the store holds the lyrics \"$stored\""
[ "$(sqlite3 "$store" "select $edited from $songs where $lyrics is not null")" = 1 ] \
  || fail "the lyrics-edited flag is not set: $(sqlite3 "$store" "select $edited from $songs")"

# 5. Restarted: the main area opens in lyrics mode, the lines on its page.
start "$work/run2.log"
window=$(await_main_window) || fail "no window after the restart"
wait_for 60 title_is song || fail "the song was not reopened: $(mpris Metadata)"
xdotool windowsize --sync "$window" $width $height
sleep 1.5
shot restarted
[ "$(brightest restarted "$ax" "$ay" "$aw" "$ah")" -gt 200 ] || fail "the restart did not open the lyrics"
[ "$(darkest restarted "$ax" "$ay" "$aw" "$ah")" -lt 80 ] || fail "the lyrics page is empty after the restart"
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "the second Ctrl+Q did not end the program with 0"
echo "journey.lyrics: all steps held"
