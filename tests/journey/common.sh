# Shared by the journeys, sourced after `set -euo pipefail`: a scratch home
# and runtime folder, the processes to end on exit, a poll with a time limit
# and a failure that shows the program's logs. Set `journey` (the name in
# failure messages) before sourcing; `journey_on_exit`, when defined, runs on
# exit once the processes have been ended.
work=$(mktemp -d)
pids=()
journey_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if declare -F journey_on_exit > /dev/null; then journey_on_exit || true; fi
  rm -rf "$work"
}
trap journey_cleanup EXIT

fail() { echo "$journey: $*" >&2; for f in "$work"/run*.log; do echo "--- $f"; tail -40 "$f"; done >&2; exit 1; }

# A condition polled until it holds (at most $1 seconds).
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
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
