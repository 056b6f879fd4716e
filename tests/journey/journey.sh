#!/usr/bin/env bash
# The program as a musician meets it: the real binary on a virtual X server
# with a private session bus and a scratch home. Opens a song, plays and
# pauses it with the keyboard, raises its tempo and pitch and sets its loop
# from the keyboard and the Loop menu, hands a second song over from a second
# launch, quits with the first song's settings stored, comes back to the same
# window and queue, and leaves a crash report that the next start offers.
#
# journey.sh <Practyx binary>
set -euo pipefail

program=$1
journey="journey"
source "$(dirname "$0")/common.sh"

# Songs made here.
sox -q -n -r 44100 -c 2 "$work/song.wav" synth 30 sine 440 gain -12
sox -q -n -r 44100 -c 2 "$work/other.wav" synth 30 sine 660 gain -12

# A virtual display and a private session bus.
start_display_and_bus



# The main window, once it is mapped. xdotool gives up on the whole search
# with an X error when any window it looks at vanishes meanwhile (start-up
# makes and drops short-lived windows), so one failed search is no answer.

# 1. Open a song: the window maps and the desktop hears of the song.
start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
# Started again at once with its heap on huge pages, as the same process (the
# window above was found by its ID), wherever the system offers them.
if ! grep -q '\[never\]' /sys/kernel/mm/transparent_hugepage/enabled 2> /dev/null; then
  tr '\0' '\n' < "/proc/$practyx/environ" | grep -q '^GLIBC_TUNABLES=.*glibc\.malloc\.hugetlb=' ||
    fail "the program does not run with its heap on huge pages"
fi
wait_for 60 title_is song || fail "MPRIS title is not the song's"

# An import ends with its results in a modal alert, which holds every key of
# the main window back until it is answered.
answer_alert() {
  local alert
  wait_for 20 has_alert || fail "no import results"
  alert=$(other_window)
  xdotool windowfocus --sync "$alert"
  xdotool key --clearmodifiers Return
  wait_for 10 no_alert || fail "the import results stayed"
}
answer_alert

# 2. Space plays, Space pauses.
# Without a window manager the focus is the window's only after it is given.
press() { xdotool windowfocus --sync "$window"; xdotool mousemove --window "$window" 400 250 click 1; sleep 0.3; xdotool key --clearmodifiers "$1"; }
wait_for 30 bash -c "$(declare -f mpris status_is); status_is Stopped || status_is Paused" || true
press space
wait_for 20 status_is Playing || fail "Space did not play"

# 2b. While it plays, Up, Up raise the tempo by 10 %, which the desktop hears
# as the rate, and Ctrl+Up raises the pitch by a semitone. Then, playing from
# the start, the loop's ends from the Loop menu opened with the keyboard, each
# while paused at its time, so that the keys' delay does not count.
position() { mpris Position | awk '/int64/ { printf "%.3f", $3 / 1000000 }'; }
position_past() { awk -v p="$(position)" -v t="$1" 'BEGIN { exit !(p != "" && p >= t) }'; }
press Up
press Up
wait_for 20 rate_is 1.1 || fail "Up, Up did not set the rate to 1.1: $(mpris Rate)"
press ctrl+Up
press space
wait_for 20 status_is Paused || fail "Space did not pause"
press shift+Home
loop_end_at() {
  local near=$1 mnemonic=$2 end=$((SECONDS + 30 * patience))
  press space
  wait_for 30 status_is Playing || fail "Space did not play before $mnemonic"
  until position_past "$near"; do
    [ $SECONDS -lt $end ] || fail "the playhead did not reach $near s"
    sleep 0.05
  done
  xdotool key --clearmodifiers space
  wait_for 20 status_is Paused || fail "Space did not pause before $mnemonic"
  paused_at=$(position)
  press alt+l
  sleep 0.3
  xdotool key --clearmodifiers "$mnemonic"
  sleep 0.3
}
loop_end_at 1.9 a
a_at=$paused_at
loop_end_at 4.9 b
b_at=$paused_at

# 3. A second launch hands its song over and leaves: it opens no window of its
# own, so one that stayed would never end (how quickly it leaves is no check
# for a journey: under the sanitizers on a loaded machine it took 3 s).
timeout 60 "$program" "$work/other.wav" > "$work/run-second.log" 2>&1 || fail "second launch failed or stayed"
grep -q "Handed over to the running copy" "$work/run-second.log" || fail "second launch did not hand its song over"
wait_for 60 title_is other || fail "the first copy did not open other.wav"
answer_alert

# 4. Resize, take a look, quit with Ctrl+Q.
xdotool windowsize --sync "$window" 820 560
sleep 1
ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/shot.png" -y \
  || fail "no screenshot"
[ -s "$work/shot.png" ] || fail "empty screenshot"
[ -n "${JOURNEY_SHOT:-}" ] && cp "$work/shot.png" "$JOURNEY_SHOT"
geometry=$(xdotool getwindowgeometry "$window" | sed -n 3p)
press ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"

# The first song's tempo, pitch and loop are in the store.
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
table_like() { sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%$1'" | head -1; }
column_like() { sqlite3 "$store" "select name from pragma_table_info('$1') where upper(name) like '%$2'" | head -1; }
params=$(table_like PLAYBACKPARAMS)
songs_table=$(table_like MEDIAITEMLOCALDATA)
tempo=$(column_like "$params" TEMPO); pitch=$(column_like "$params" PITCH)
loop_a=$(column_like "$songs_table" LOOPPOSITIONA); loop_b=$(column_like "$songs_table" LOOPPOSITIONB)
[ "$(sqlite3 "$store" "select count(*) from $params where abs($tempo - 10) < 0.01 and abs($pitch - 1) < 0.01")" -ge 1 ] \
  || fail "no stored tempo 10 and pitch 1: $(sqlite3 "$store" "select $tempo, $pitch from $params")"
# The loop ends are where the playhead stood when each menu item ran: on a
# loaded machine the pause can land a few tenths past the aim of 2 s and 5 s.
[ "$(sqlite3 "$store" "select count(*) from $songs_table where abs($loop_a - $a_at) <= 0.3 and abs($loop_b - $b_at) <= 0.3
  and $loop_a >= 1.6 and $loop_b >= 4.6")" -ge 1 ] \
  || fail "no stored loop near $a_at–$b_at s: $(sqlite3 "$store" "select $loop_a, $loop_b from $songs_table")"

# 5. Back again: the same frame and queue.
start "$work/run2.log"
window=$(await_main_window) || fail "no window after restart"
[ "$(xdotool getwindowgeometry "$window" | sed -n 3p)" = "$geometry" ] || fail "frame not restored: $geometry"
wait_for 60 title_is other || fail "queue not restored"
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store"
table=$(sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%MEDIAITEMLOCALDATA'" | head -1)
songs=$(sqlite3 "$store" "select count(*) from $table")
[ "$songs" = 2 ] || fail "the store holds $songs songs"

# 6. A crash leaves a report with a backtrace, offered at the next start.
kill -SEGV "$practyx"
wait "$practyx" 2>/dev/null || true
report=$(find "$XDG_DATA_HOME" -path '*Crashes/crash-*.log' | head -1)
[ -n "$report" ] || fail "no crash report"
grep -q 'Backtrace:' "$report" || fail "no backtrace in $report"
start "$work/run3.log"
wait_for 30 grep -q 'Offering crash report' "$work/run3.log" || fail "the report was not offered"
kill -TERM "$practyx"
wait "$practyx" || fail "SIGTERM did not end the program with 0"
echo "journey: all steps held"
