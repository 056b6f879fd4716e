# Sourced by the scripts: compiler cache settings shared by every build.
# Paths relative to the checkout, so that other clones and worktrees share cache hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-${HOME}/.cache/ccache}"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
jobs="${PRACTYX_JOBS:-$(nproc)}"

# stage <name> <command ...>: runs the command and prints its wall time, the
# processor time it took (less swayed than the wall time by other work on the
# machine) and the load average when it ended. With PRACTYX_STAGES naming a
# file, the line is added there too, for .ci/run's breakdown.
stage() {
  local name="$1" status=0 start end cpu0
  shift
  practyx_child_cpu
  cpu0="$practyx_cpu"
  start="$(date +%s.%N)"
  "$@" || status=$?
  end="$(date +%s.%N)"
  practyx_child_cpu
  local line
  line="$(awk -v n="$name" -v s="$start" -v e="$end" -v c0="$cpu0" -v c1="$practyx_cpu" -v l="$(cut -d' ' -f1-3 /proc/loadavg)" \
    'BEGIN { w = e - s; printf "%-22s %6.0f s %5.1f min   cpu %6.0f s   load %s", n, w, w / 60, c1 - c0, l }')"
  [ $status -eq 0 ] || line="$line   FAILED ($status)"
  echo "stage: $line"
  if [ -n "${PRACTYX_STAGES:-}" ]; then echo "$line" >>"$PRACTYX_STAGES"; fi
  return $status
}

# Sets practyx_cpu to the processor seconds (user + system) of the children
# this shell has waited for. The builtin must run in this shell, not in a
# subshell whose children would be its own, so its output goes through a file.
practyx_child_cpu() {
  local f
  f="$(mktemp)"
  times >"$f"
  practyx_cpu="$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%.2f", t }' "$f")"
  rm -f "$f"
}

# practyx_use_compiler <build folder> <compiler>: CMake keeps the compiler it
# first found in a folder, so a folder set up with another one starts afresh.
practyx_use_compiler() {
  local cache="$1/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?$2\$" "$cache"; then
    rm -rf "$1/CMakeCache.txt" "$1/CMakeFiles"
  fi
}

# quietly <command ...>: the command's output is dropped (its errors are not),
# so that a stage's own line still shows.
quietly() {
  "$@" >/dev/null
}
