# Shared by the journeys, sourced after `set -euo pipefail`: a scratch home
# and runtime folder, the processes to end on exit, a poll with a time limit
# and a failure that shows the program's logs. Set `journey` (the name in
# failure messages) before sourcing; `journey_on_exit`, when defined, runs on
# exit once the processes have been ended.
work=$(mktemp -d)
pids=()
journey_cleanup() {
  local pid end
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # What was ended may still write into the scratch folder on its way out (a
  # keyring saving itself, a bus removing its socket), and the folder's removal
  # then fails: they are given ten seconds in all to go.
  end=$((SECONDS + 10))
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
  done
  # A display server still going away unlinks its socket after the next one
  # of the same number has made it: journeys run side by side wait for theirs.
  if [ -n "${xvfb:-}" ]; then wait "$xvfb" 2>/dev/null || true; fi
  if declare -F journey_on_exit > /dev/null; then journey_on_exit || true; fi
  # The journey's verdict is made: a folder that still cannot be removed is
  # left behind, not counted as a failure.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
}
trap journey_cleanup EXIT

fail() {
  echo "$journey: $*" >&2
  for f in "$work"/run*.log; do echo "--- $f"; tail -40 "$f"; done >&2
  # A program that cannot reach its display: what the display server said.
  # Less the two lines of each display number it passed over on its way to a
  # free one (-displayfd): "server already running" means that number was
  # taken, not that this journey's display was.
  if [ -s "$work/xvfb.log" ]; then
    echo "--- display :${DISPLAY#:}"
    grep -v -e "server already running" -e "SocketCreateListener() failed" "$work/xvfb.log" | tail -20
  fi >&2
  exit 1
}
# A command that fails outside a condition ends the journey through `set -e`:
# said with its line, not silently.
trap 'fail "stopped at line $LINENO: $BASH_COMMAND (status $?)"' ERR

# Every bound below is for a hang only, never for speed: on a loaded machine
# each is stretched by the load per core when the journey starts (at least 1,
# at most 8; JOURNEY_PATIENCE sets it), so that a program four times slower
# than on a quiet machine still passes, and a quiet machine waits no longer
# for a condition that never comes.
patience=${JOURNEY_PATIENCE:-$(awk -v l="$(cut -d' ' -f1 /proc/loadavg)" -v n="$(nproc)" \
  'BEGIN { p = int(l / n + 0.999); if (p < 1) p = 1; if (p > 8) p = 8; print p }')}

# A condition polled until it holds (at most $1 seconds, stretched).
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds * patience))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

# A private X display and session bus for the program under test; both end
# with the journey's other processes.
start_display_and_bus() {
  exec 5> >(cat > "$work/display")
  # -noreset: without it the server resets when its last client leaves, and a
  # program started again right after the one that quit could not connect.
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=($xvfb)
  wait_for 20 test -s "$work/display" || fail "no display"
  export DISPLAY=:$(head -1 "$work/display")
  wait_for 20 xdotool getdisplaygeometry > /dev/null 2>&1 || fail "display $DISPLAY does not answer"
  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | head -1)
  pids+=($(echo "$bus" | sed -n 2p))
}

# What the program publishes on the bus (MPRIS), read by property.
mpris() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.practyx /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" 2>/dev/null || true
}
title_is() { mpris Metadata | grep -A1 '"xesam:title"' | grep -q "\"$1\""; }
status_is() { mpris PlaybackStatus | grep -q "\"$1\""; }
rate_is() { mpris Rate | grep -q "double $1"; }

# The program started in the background (its log in $1), with the journey's
# other processes; `practyx` is its process ID.
start() {
  local log=$1; shift
  "$program" "$@" > "$log" 2>&1 &
  practyx=$!
  pids+=($practyx)
}
# The program's end, waited for at most 60 s (stretched): its exit status, or
# a failure naming $1 with the program's log when it is still running.
await_exit() {
  local end=$((SECONDS + 60 * patience))
  while kill -0 "$practyx" 2> /dev/null; do
    [ $SECONDS -lt $end ] || fail "$1: the program was still running after $((60 * patience)) s"
    sleep 0.1
  done
  wait "$practyx"
}
# A visible window by its exact title (its ID, or nothing), and the same
# waited for (10 s unless told, stretched): under load a window found a moment
# ago can be missing from the next search while the program maps it again.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true; }
await_window_named() {
  local found end=$((SECONDS + ${2:-10} * patience))
  while :; do
    found=$(window_named "$1")
    [ -z "$found" ] || { echo "$found"; return 0; }
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
# The main window (its ID), and the same waited for at most 30 s.
main_window() { window_named Practyx; }
await_main_window() { await_window_named Practyx 30; }
# Any other window of the program: an alert, a sheet, a panel.
other_window() { xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" | head -1; }
has_alert() { [ -n "$(other_window)" ]; }
no_alert() { [ -z "$(other_window)" ]; }
# One window of the program no longer shown; the next alert may already be up.
window_gone() { ! xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -qx "$1"; }
# Points of the window's layout, as the layout tool wrote them to $work/layout:
# a view's centre, and its top-left corner.
at() { awk -v n="$1" '$1 == n { print $2, $3 }' "$work/layout"; }
top_left() { awk -v n="$1" '$1 == n { print $4, $5 }' "$work/layout"; }
# A key pressed for a window until a condition holds (three tries of $1
# seconds each): a key that arrives while the window manager is still handing
# the new window the focus is lost, and a loaded machine makes that window wide.
key_until() { # <seconds> <window> <key> <condition...>
  local seconds=$1 target=$2 key=$3 try
  shift 3
  for try in 1 2 3; do
    xdotool windowfocus --sync "$target" 2> /dev/null || true
    xdotool key --clearmodifiers "$key"
    wait_for "$seconds" "$@" && return 0
    # The window took the key and went: what it started may still be on its way.
    xdotool search --onlyvisible --pid "$practyx" 2> /dev/null | grep -qx "$target" || { wait_for 10 "$@"; return; }
  done
  return 1
}

# 30 songs in the music folder $1: albums Alpha and Beta by Ann, Gamma by Bob,
# ten tracks each, titled "Tune 01" to "Tune 30". The files' names run against
# the titles, so the title order is the list's own.
make_three_albums() {
  local music=$1 n=0 album artist track
  mkdir -p "$music"
  sox -q -n -r 44100 -c 2 "$work/tone.wav" synth 4 sine 330 gain -12
  ffmpeg -loglevel error -i "$work/tone.wav" -c:a libmp3lame "$work/tone.mp3"
  for album in Alpha Beta Gamma; do
    artist=Ann
    [ "$album" = Gamma ] && artist=Bob
    mkdir -p "$music/$album"
    for track in $(seq 1 10); do
      n=$((n + 1))
      ffmpeg -loglevel error -i "$work/tone.mp3" -c copy -metadata title="$(printf 'Tune %02d' "$n")" \
        -metadata artist="$artist" -metadata album="$album" -metadata track="$track" \
        "$music/$album/$(printf '%02d' $((31 - n))).mp3"
    done
  done
}
