#!/usr/bin/env bash
# The music library synced as a user meets it: the real binary on a virtual
# X server with a scratch home whose music folder holds 30 generated songs.
# The first activation syncs the library (the manager's console lines); a
# title changed by a tag editor while another window is active is synced
# again about 2.25 s after the program is active once more, and the music
# folder's cache holds the new title; the store opens after the quit.
#
# music_sync_journey.sh <Practyx binary> <retag tool>
set -euo pipefail

program=$1
retag=$2
journey="music sync journey"
source "$(dirname "$0")/common.sh"

mkdir -p "$HOME/Music"
sox -q -n -r 44100 -c 2 "$work/tone.wav" synth 3 sine 330 gain -12
ffmpeg -loglevel error -i "$work/tone.wav" -c:a libmp3lame "$work/tone.mp3"
for i in $(seq -w 1 30); do
  cp "$work/tone.mp3" "$HOME/Music/song$i.mp3"
  "$retag" "$HOME/Music/song$i.mp3" "Song $i" || fail "could not tag song $i"
done

start_display_and_bus

"$program" > "$work/run1.log" 2>&1 &
practyx=$!
pids+=($practyx)
window=""
found_window() { window=$(main_window) || true; [ -n "$window" ]; }
wait_for 30 found_window || fail "no window"
# Without a window manager there is no active-window request to make: the
# input focus is what makes the program active or not.
activate() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }
manager_line() { grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ M<iTunesManager>: $1" "$work/run1.log"; }
queued() { grep -c 'M<iTunesManager>: Auto-sync Queued$' "$work/run1.log" || true; }

# 1. The first activation syncs the whole folder.
activate "$window"
for line in 'Initializing Auto-sync$' 'Syncing iTunes$' 'iTunes Sync Complete in \(' \
            'iTunes Sync UI Notification Complete \('; do
  wait_for 60 manager_line "$line" || fail "no line: $line"
done
wait_for 60 grep -q 'Library ready' "$work/run1.log" || fail "the store did not open"
ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/shot.png" -y \
  || fail "no screenshot"
[ -s "$work/shot.png" ] || fail "empty screenshot"
[ -n "${JOURNEY_SHOT:-}" ] && cp "$work/shot.png" "$JOURNEY_SHOT"

# 2. Another window active while a tag editor renames a song.
xmessage -name other -title other "another program" &
pids+=($!)
other=""
found_other() { other=$(xdotool search --onlyvisible --name '^other$' 2>/dev/null | head -1) || true; [ -n "$other" ]; }
wait_for 20 found_other || fail "no other window"
state_lines() { grep -c "applicationStateChanged $1\$" "$work/run1.log" || true; }
inactive=$(state_lines Inactive)
activate "$other"
now_inactive() { [ "$(state_lines Inactive)" -gt "$inactive" ]; }
wait_for 20 now_inactive || fail "the program did not become inactive"
before=$(queued)
"$retag" "$HOME/Music/song07.mp3" "Renamed Song" || fail "could not rename the song"

# 3. Active again: the sync follows after the foregrounding delay, not at once.
active=$(state_lines Active)
activate "$window"
activated=$(date +%s.%N)
now_active() { [ "$(state_lines Active)" -gt "$active" ]; }
wait_for 20 now_active || fail "the program did not become active again"
more() { [ "$(queued)" -gt "$before" ]; }
wait_for 10 more || fail "no sync queued after the activation"
# The line's own time (local, nanoseconds unpadded) against the activation.
python3 - "$activated" "$(grep 'M<iTunesManager>: Auto-sync Queued$' "$work/run1.log" | tail -1)" <<'EOF_PY' \
  || fail "the sync was not queued about 2.25 s after the activation"
import sys, time
activated = float(sys.argv[1])
stamp = sys.argv[2].split(' M<')[0]
whole, nanos = stamp.rsplit('.', 1)
queued = time.mktime(time.strptime(whole, '%Y-%m-%d %H:%M:%S')) + int(nanos) / 1e9
sys.exit(0 if 2.0 <= queued - activated <= 6.0 else 1)
EOF_PY
cache() { find "$XDG_CACHE_HOME/Practyx/MusicLibrary" -type f -name '*.sqlite' 2>/dev/null | head -1; }
renamed() {
  local file; file=$(cache)
  [ -n "$file" ] && [ "$(sqlite3 "$file" "SELECT count(*) FROM items WHERE title = 'Renamed Song';" 2>/dev/null)" = 1 ]
}
wait_for 20 renamed || fail "the folder's cache does not hold the new title"
synced() { [ "$(grep -c 'M<iTunesManager>: iTunes Sync UI Notification Complete (' "$work/run1.log")" -ge 2 ]; }
wait_for 20 synced || fail "the second sync did not end"

# 4. Quit; the store opens.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
store=$(find "$HOME" -name '*.sqlite' -path '*share*' | head -1)
[ -n "$store" ] || fail "no store"
sqlite3 "$store" 'PRAGMA integrity_check;' | grep -qx ok || fail "the store is damaged"
echo "$journey: passed"
