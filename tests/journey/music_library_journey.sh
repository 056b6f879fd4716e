#!/usr/bin/env bash
# The music-library connection as a user meets it: the real binary on a
# virtual X server with a scratch home holding a music folder. The first
# start connects the library manager (its console line in the manager's log
# format) once the window is up. A user who disconnected stays disconnected:
# with the disconnected state in the defaults file the next start does not
# connect, keeps the state, and the song store still opens.
#
# music_library_journey.sh <Practyx binary>
set -euo pipefail

program=$1
journey="music library journey"
source "$(dirname "$0")/common.sh"

mkdir -p "$HOME/Music/Band"
sox -q -n -r 44100 -c 2 "$HOME/Music/Band/tune.wav" synth 5 sine 330 gain -12

start_display_and_bus

quit() {
  xdotool windowfocus --sync "$window"
  xdotool key --clearmodifiers ctrl+q
  wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
}
# The manager's line: local date and time, nanoseconds, module, message.
manager_line() { grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]+ M<iTunesManager>: $2\$" "$1"; }
stored_state() {
  python3 - "$1" <<'EOF_PY'
import plistlib, sys
print(plistlib.load(open(sys.argv[1], 'rb')).get('CVLITunesManagerState', 'absent'))
EOF_PY
}

# 1. First start: connected after the window maps.
start "$work/run1.log"
window=$(await_main_window) || fail "no window"
wait_for 30 manager_line "$work/run1.log" 'didSet state 0 -> 1' || fail "the library manager did not connect"
wait_for 60 grep -q 'Library ready' "$work/run1.log" || fail "the store did not open"
ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/shot.png" -y \
  || fail "no screenshot"
[ -s "$work/shot.png" ] || fail "empty screenshot"
[ -n "${JOURNEY_SHOT:-}" ] && cp "$work/shot.png" "$JOURNEY_SHOT"
quit
defaults=$(find "$XDG_CONFIG_HOME" -name defaults.plist | head -1)
[ -n "$defaults" ] || fail "no defaults file"
[ "$(stored_state "$defaults")" = 1 ] || fail "connected state not kept: $(stored_state "$defaults")"

# 2. Disconnected by the user (as the defaults file keeps it): no connection.
python3 - "$defaults" <<'EOF_PY'
import re, sys
text = open(sys.argv[1], encoding='utf-8').read()
text, n = re.subn(r'(<key>CVLITunesManagerState</key>\s*<integer>)1(</integer>)', r'\g<1>3\g<2>', text)
assert n == 1, 'no state entry'
open(sys.argv[1], 'w', encoding='utf-8').write(text)
EOF_PY
start "$work/run2.log"
window=$(await_main_window) || fail "no window after restart"
wait_for 60 grep -q 'Library ready' "$work/run2.log" || fail "the store did not open while disconnected"
! grep -q 'M<iTunesManager>: didSet state' "$work/run2.log" || fail "a disconnected manager changed state at start"
quit
[ "$(stored_state "$defaults")" = 3 ] || fail "the disconnected state was not kept: $(stored_state "$defaults")"
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store"
sqlite3 "$store" 'PRAGMA integrity_check;' | grep -qx ok || fail "the store is damaged"
echo "$journey: passed"
