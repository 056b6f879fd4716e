#!/usr/bin/env bash
# Playback on a loaded machine: the program, and beside it sox (or paplay)
# playing the rubberband tool's render and mpv with its rubberband filter,
# each plays the same song at 75 % tempo and +2 semitones through a sound
# server's null sink, whose monitor is recorded, while stress-ng loads the
# machine. For each load and player it prints:
#   underruns     buffers the device got short (the program's own count)
#   silent        the share of 10-ms blocks of the recording that are silent
#                 (the song has none), and the longest silent run
#   clock         song seconds per wall second ÷ 0.75, from MPRIS (program)
#                 or from the length of the sound recorded (the others)
#   heard         from a key press (+1 semitone) to the change in the recording
#   status        MPRIS PlaybackStatus seen during the run (program)
# with the load average at the end of each run.
#
# bench/playback_under_load.sh [--seconds S] [--loads "none cpu1 cpu2 cpu3 mixed"]
#                              [--players "practyx sox mpv"] [--song FILE] <Practyx binary>
#
# The sound server: a user's running one (pipewire-pulse or pulseaudio) is
# never replaced: a null sink is loaded into it for the run and unloaded
# after. Only where none answers is a private pulseaudio started in a scratch
# runtime folder (installed first where no sound server is installed). It is
# a benchmark, not a test: figures, no verdict.
set -euo pipefail

seconds=60
loads="none cpu1 cpu2 cpu3 mixed"
players="practyx sox mpv"
song=""
while [ $# -gt 1 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --loads) loads=$2; shift 2 ;;
    --players) players=$2; shift 2 ;;
    --song) song=$2; shift 2 ;;
    *) break ;;
  esac
done
program=$(readlink -f "${1:?usage: playback_under_load.sh [options] <Practyx binary>}")
cores=$(nproc)

need=()
command -v stress-ng > /dev/null || need+=(stress-ng)
command -v sox > /dev/null || need+=(sox)
command -v mpv > /dev/null || need+=(mpv)
command -v rubberband > /dev/null || need+=(rubberband-cli)
command -v pactl > /dev/null || need+=(pulseaudio-utils)
command -v xdotool > /dev/null || need+=(xdotool)
command -v Xvfb > /dev/null || need+=(xvfb)
dpkg-query -W -f='${Status}' libasound2-plugins 2> /dev/null | grep -q "ok installed" || need+=(libasound2-plugins)
dpkg-query -W -f='${Status}' libsox-fmt-pulse 2> /dev/null | grep -q "ok installed" || need+=(libsox-fmt-pulse)
if ! command -v pipewire-pulse > /dev/null && ! command -v pulseaudio > /dev/null; then need+=(pulseaudio); fi
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${need[@]}" > /dev/null
fi

work=$(mktemp -d)
pids=()
module=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  pkill -P $$ stress-ng 2> /dev/null || true
  [ -z "$module" ] || pactl unload-module "$module" 2> /dev/null || true
  [ -z "${private_server:-}" ] || pulseaudio --kill 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the sound server and its null sink ----
sink=practyx_bench_$$
if pactl info > /dev/null 2>&1; then
  module=$(pactl load-module module-null-sink sink_name="$sink" rate=44100 channels=2)
  echo "sound server: the running one, with a null sink loaded for the run" >&2
else
  export XDG_RUNTIME_DIR=$work/pulse-runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  # Scheduled as a desktop session's server is (real-time where allowed).
  pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n --high-priority=yes --realtime=yes \
    --load="module-native-protocol-unix" --load="module-null-sink sink_name=$sink rate=44100 channels=2" \
    --log-target=file:"$work/pulse.log" 2> /dev/null
  private_server=1
  for _ in $(seq 50); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
  echo "sound server: a private pulseaudio" >&2
fi
export PULSE_SINK=$sink

# ---- the song: 90 s of a 220 Hz tone with a slow tremolo, never silent,
# whose pitch the analysis follows ----
if [ -z "$song" ]; then
  song=$work/song.wav
  sox -q -n -r 44100 -c 2 -b 16 "$song" synth 90 sine 220 gain -14 tremolo 2 30
fi
rubberband -q -T 0.75 -p 2 "$song" "$work/render.wav" 2> /dev/null || rubberband -T 0.75 -p 2 "$song" "$work/render.wav"

# ---- a private display and bus for the program ----
exec 5> >(cat > "$work/display")
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | head -1)
pids+=($(echo "$bus" | sed -n 2p))
export QT_QPA_PLATFORM=xcb

mpris() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.practyx /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" 2> /dev/null || true
}
position_us() { mpris Position | awk '/int64|double/ { print $NF; exit }'; }
status_now() { mpris PlaybackStatus | awk -F'"' '/string/ { print $2; exit }'; }

start_load() {
  case "$1" in
    none) ;;
    cpu1) stress-ng --quiet --cpu "$cores" & ;;
    cpu2) stress-ng --quiet --cpu $((2 * cores)) & ;;
    cpu3) stress-ng --quiet --cpu $((3 * cores)) & ;;
    mixed) stress-ng --quiet --cpu $((2 * cores)) --hdd 4 --iomix 4 --vm 4 --vm-bytes 2G --temp-path "$work" & ;;
  esac
  [ "$1" = none ] || load_pid=$!
  sleep 5 # the load in full swing before the player starts
}
stop_load() {
  if [ -n "${load_pid:-}" ]; then kill "$load_pid" 2> /dev/null || true; wait "$load_pid" 2> /dev/null || true; fi
  load_pid=""
  rm -rf "$work"/stress-ng* 2> /dev/null || true
  sleep 3
}
record() { # <file>: the sink's monitor, until killed
  parec -d "$sink.monitor" --rate=44100 --channels=2 --format=s16le --file-format=wav "$1" &
  rec_pid=$!
  date +%s.%N > "$1.start"
}
now() { date +%s.%N; }

run_practyx() { # <tag>
  local tag=$1
  local home=$work/home-$tag
  mkdir -p "$home"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    "$program" "$song" > "$work/$tag.log" 2>&1 &
  local practyx=$!
  local window=""
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Practyx$' 2> /dev/null | head -1 || true)
    [ -n "$window" ] && [ -n "$(mpris Metadata | grep -o song || true)" ] && break
    sleep 0.2
  done
  # An import report, if any, answered.
  sleep 2
  local other
  other=$(xdotool search --onlyvisible --pid "$practyx" 2> /dev/null | grep -vx "$window" | head -1 || true)
  if [ -n "$other" ]; then xdotool windowfocus --sync "$other" key --clearmodifiers Return; sleep 1; fi
  key() { xdotool windowfocus --sync "$window" 2> /dev/null || true; xdotool key --clearmodifiers "$@"; }
  xdotool mousemove --window "$window" 400 250 click 1
  rate_now() { mpris Rate | awk '/double/ { print $NF; exit }'; }
  record "$work/$tag.wav"
  sleep 1
  key space
  # Down until the tempo is 75 % (its step is the user's setting: the rate
  # shows while playing), then two semitones up.
  for _ in $(seq 40); do
    [ "$(rate_now)" = 0.75 ] && break
    key Down
    sleep 0.3
  done
  key ctrl+Up ctrl+Up
  local t0 p0 t1 p1 statuses=""
  sleep 3
  t0=$(now); p0=$(position_us)
  local half=$((seconds / 2)) i
  for i in $(seq 1 "$half"); do sleep 1; statuses="$statuses $(status_now)"; done
  now > "$work/$tag.key"
  key ctrl+Up
  for i in $(seq $((half + 1)) "$seconds"); do sleep 1; statuses="$statuses $(status_now)"; done
  t1=$(now); p1=$(position_us)
  local rate
  rate=$(rate_now)
  kill "$rec_pid" 2> /dev/null || true
  wait "$rec_pid" 2> /dev/null || true
  kill "$practyx" 2> /dev/null || true
  wait "$practyx" 2> /dev/null || true
  [ -z "${PRACTYX_BENCH_KEEP:-}" ] || cp "$work/$tag.log" "$work/$tag.wav" "$PRACTYX_BENCH_KEEP/" 2> /dev/null || true
  local underruns
  underruns=$(sed -n 's/.*Output underruns: \([0-9]*\) .*/\1/p' "$work/$tag.log" | tail -1)
  clock=$(awk -v t0="$t0" -v t1="$t1" -v p0="$p0" -v p1="$p1" -v r="$rate" 'BEGIN { if (p0 == "" || p1 == "" || r + 0 <= 0) print "-"; else printf "%.3f", (p1 - p0) / 1e6 / (t1 - t0) / r }')
  status=$(echo "$statuses" | tr ' ' '\n' | sort | uniq -c | awk 'NF == 2 { printf "%s×%s ", $2, $1 }')
  report "$tag" practyx "${underruns:-0}" "$clock" "$status"
}

run_peer() { # <tag> <player>
  local tag=$1 player=$2
  record "$work/$tag.wav"
  sleep 1
  # The peers get the change as a second render started where the first was:
  # what is heard is then the player's own start-up, the nearest they have.
  case "$player" in
    sox) if sox -q "$work/render.wav" -t pulse "$sink" trim 0 "$seconds" 2> /dev/null; then :; else paplay --device="$sink" "$work/render.wav" & sleep "$seconds"; kill $! 2> /dev/null || true; fi ;;
    mpv) mpv --really-quiet --no-video --ao=pulse --audio-device="pulse/$sink" --speed=0.75 \
      --af=rubberband=pitch-scale=1.122462 --length="$seconds" "$song" ;;
  esac
  kill "$rec_pid" 2> /dev/null || true
  wait "$rec_pid" 2> /dev/null || true
  # sox plays the render, as long as the run; mpv the song, as long as the run in song time.
  local expected=$seconds
  [ "$player" = sox ] || expected=$(awk -v s="$seconds" 'BEGIN { print s / 0.75 }')
  report "$tag" "$player" - "expected:$expected" -
}

report() { # <tag> <player> <underruns> <clock> <status>
  local tag=$1
  python3 - "$work/$tag.wav" "$(cat "$work/$tag.wav.start")" "$(cat "$work/$tag.key" 2> /dev/null || echo -)" "$seconds" > "$work/$tag.measure" << 'EOF'
import sys, wave, array, math
path, start, key, seconds = sys.argv[1], float(sys.argv[2]), sys.argv[3], float(sys.argv[4])
w = wave.open(path)
rate = w.getframerate()
data = array.array('h', w.readframes(w.getnframes()))
left = data[0::2]
block = rate // 100
blocks = [left[i:i + block] for i in range(0, len(left) - block + 1, block)]
loud = [max(abs(min(b)), abs(max(b))) > 30 for b in blocks]
# The run: from the first sound to the last.
first = next((i for i, l in enumerate(loud) if l), None)
last = len(loud) - 1 - next((i for i, l in enumerate(reversed(loud)) if l), 0)
if first is None:
    print("- - - -"); sys.exit()
span = loud[first:last + 1]
silent = span.count(False)
longest = run = 0
for l in span:
    run = 0 if l else run + 1
    longest = max(longest, run)
sounding = len(span) / 100.0
# The lowest partial's frequency every 10 ms, from zero crossings over 40 ms.
def freq(at):
    seg = left[at:at + rate // 25]
    xs = [i + seg[i] / (seg[i] - seg[i + 1]) for i in range(len(seg) - 1) if seg[i] <= 0 < seg[i + 1]]
    if len(xs) < 3:
        return 0
    return rate * (len(xs) - 1) / (xs[-1] - xs[0])
heard = "-"
if key != "-":
    k = int((float(key) - start) * rate)
    before = freq(max(0, k - rate // 2))
    for at in range(max(0, k - rate // 10), min(len(left) - rate // 25, k + 2 * rate), block):
        f = freq(at)
        if before and f > before * 1.03:
            heard = "%d" % round((at - k) * 1000 / rate)
            break
print("%.1f%% %.0f %s %.1f" % (100.0 * silent / len(span), longest * 10, heard, sounding))
EOF
  read -r silent longest heard sounding < "$work/$tag.measure"
  local clock=$4
  case "$clock" in
    expected:*) clock=$(awk -v s="$sounding" -v n="${clock#expected:}" 'BEGIN { if (s == "-") print "-"; else printf "%.3f", n / s }') ;;
  esac
  printf '%-7s %-8s underruns %-5s silent %-6s (longest %5s ms) clock %-6s heard %5s ms  %s  load %s\n' \
    "$current_load" "$2" "$3" "$silent" "$longest" "$clock" "$heard" "$5" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

echo "song: $song; $seconds s at 75 %, +2 semitones; $cores cores"
for current_load in $loads; do
  for player in $players; do
    start_load "$current_load"
    if [ "$player" = practyx ]; then run_practyx "$current_load-$player"; else run_peer "$current_load-$player" "$player"; fi
    stop_load
  done
done
