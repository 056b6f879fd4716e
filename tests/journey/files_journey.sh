#!/usr/bin/env bash
# Songs and settings in and out of the real program: a song chosen in the
# open panel by typing its path, slowed to 75 % with the keyboard, exported
# as it sounds from the File menu and checked outside the program (it
# decodes and lasts the song's length / 0.75); its settings exported to a
# file, the tempo put back, and the settings file handed to the running copy
# restoring the 75 %.
#
# Drops cannot be driven from here (no drag-and-drop client on the virtual
# display); the in-process tests drop files on the window instead.
#
# files_journey.sh <Practyx binary>
set -euo pipefail

program=$1
journey="files journey"
source "$(dirname "$0")/common.sh"

seconds=20
sox -q -n -r 44100 -c 2 "$work/tune.wav" synth $seconds sine 440 gain -12
mkdir -p "$work/out"

start_display_and_bus

"$program" > "$work/run1.log" 2>&1 &
practyx=$!
pids+=($practyx)

window=""
wait_for 30 bash -c "[ -n \"\$(xdotool search --onlyvisible --name '^Practyx\$' 2>/dev/null | head -1)\" ]" \
  || fail "no window"
window=$(await_main_window) || fail "no window"

focus_main() { xdotool windowfocus --sync "$window"; xdotool mousemove --window "$window" 400 250 click 1; sleep 0.3; }
press() { focus_main; xdotool key --clearmodifiers "$1"; }
# Tempo steps of 5 % until the desktop hears the rate $2: each key is pressed
# again only while the rate has not moved since it was sent, so a key the
# loaded machine lost is made up and none is counted twice.
step_tempo_to() { # <key> <rate>
  local _
  for _ in $(seq 12); do
    rate_is "$2" && return 0
    rate_before=$(rate_now)
    press "$1"
    wait_for 5 rate_moved || true
  done
  wait_for 10 rate_is "$2"
}
rate_now() { mpris Rate | grep -o 'double .*' || true; }
rate_moved() { [ "$(rate_now)" != "$rate_before" ]; }
# Types into the panel or alert that is up, then presses Return.
answer_with() {
  local other
  wait_for 20 has_alert || fail "no panel for $2"
  other=$(other_window)
  xdotool windowfocus --sync "$other"
  sleep 0.5
  if [ -n "$1" ]; then
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$1"
    sleep 0.3
  fi
  xdotool key --clearmodifiers Return
  # That window goes; another (a progress sheet, the results) may come up.
  gone() { ! xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -qx "$other"; }
  wait_for 20 gone || fail "the panel for $2 stayed"
}
shot() {
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y || true
  [ -n "${JOURNEY_SHOT_DIR:-}" ] && cp "$work/$1.png" "$JOURNEY_SHOT_DIR/" || true
}

# 1. Ctrl+O, the song's path typed into the panel, Return: imported and current.
press ctrl+o
wait_for 20 has_alert || fail "Ctrl+O showed no open panel"
shot open-panel
answer_with "$work/tune.wav" "opening"
# The import's results, when it reports any, come as an alert once the
# progress sheet has gone.
end=$((SECONDS + 60 * patience))
until title_is tune && no_alert; do
  [ $SECONDS -lt $end ] || fail "the chosen song did not become current: $(mpris Metadata)"
  sleep 1
  if has_alert && title_is tune; then answer_with "" "the import results"; fi
done

# 2. Down five times: the tempo goes 25 % down (the desktop hears the rate
# while the song plays).
press space
wait_for 20 bash -c "$(declare -f mpris status_is); status_is Playing" || fail "Space did not play"
step_tempo_to Down 0.75 || fail "the rate is not 0.75: $(mpris Rate)"
press space
wait_for 20 bash -c "$(declare -f mpris status_is); status_is Paused" || fail "Space did not pause"

# 3. File › Export Tuned Song…, a name typed, Return: the file is written.
press alt+f
sleep 0.5
xdotool key --clearmodifiers t
wait_for 20 has_alert || fail "no save panel for the tuned song"
shot export-panel
answer_with "$work/out/tuned" "the tuned export"
tuned=""
tuned_written() { tuned=$(find "$work/out" -maxdepth 1 -name 'tuned.*' -size +1k | head -1); [ -n "$tuned" ]; }
wait_for 60 tuned_written || fail "no exported file: $(ls -la "$work/out")"
# The progress sheet goes once the file is in place.
wait_for 60 no_alert || fail "the export's progress stayed"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$tuned")
# Decoded through to the end, it lasts the song's length / 0.75 within one
# encoder block (2048 samples at most at 44.1 kHz).
decoded=$(ffmpeg -v error -i "$tuned" -f null - 2>&1 || echo "decode failed")
[ -z "$decoded" ] || fail "the exported file does not decode: $decoded"
awk -v d="$duration" -v want="$(awk -v s=$seconds 'BEGIN { print s / 0.75 }')" \
  'BEGIN { exit !(d != "" && d - want <= 0.05 && want - d <= 0.05) }' \
  || fail "the exported song lasts $duration s, not $seconds / 0.75"

# 4. File › Export Song Settings…: a settings file.
press alt+f
sleep 0.5
xdotool key --clearmodifiers e
answer_with "$work/out/tune-settings" "the settings export"
wait_for 20 test -s "$work/out/tune-settings.pxcfg" || fail "no settings file: $(ls -la "$work/out")"

# 5. Up five times: the tempo is back at 0. From the song's start, so that it
# is still playing (the desktop hears the rate only then) however slowly the
# keys arrive.
press shift+Home
press space
wait_for 20 bash -c "$(declare -f mpris status_is); status_is Playing" || fail "Space did not play again"
step_tempo_to Up 1 || fail "the rate is not 1: $(mpris Rate)"

# 6. The settings file handed to the running copy: read, then restored.
"$program" "$work/out/tune-settings.pxcfg" > "$work/run-second.log" 2>&1 || fail "handing the file over failed"
# The import's report (if any), answered with Return, then the restore
# window: the file's backup chosen by typing its name, Restore All, and
# the results closed with Return.
for step in 1 2 3; do
  rate_is 0.75 && break
  wait_for 20 has_alert || break
  shot "restore-$step"
  other=$(other_window)
  if [ "$(xdotool getwindowname "$other" 2>/dev/null)" = "Restore from Backup" ]; then
    xdotool windowfocus --sync "$other"
    sleep 0.5
    xdotool type --delay 30 "tune-settings"
    sleep 1
    xdotool key --clearmodifiers alt+a
    results() { xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" | grep -vx "$other" | head -1; }
    has_results() { [ -n "$(results)" ]; }
    wait_for 60 has_results || fail "no results after Restore All"
    xdotool windowfocus --sync "$(results)"
    xdotool key --clearmodifiers Return
    wait_for 20 no_alert || fail "the restore window stayed"
  else
    answer_with "" "restoring the settings ($step)"
  fi
done
# The restore reaches the song the player holds: played on, it plays at -25 %.
shot after-restore
# The song has played to its end by now: from its start, Space plays it.
press shift+Home
bash -c "$(declare -f mpris status_is); status_is Playing" || press space
wait_for 20 bash -c "$(declare -f mpris rate_is); rate_is 0.75" \
  || fail "the restored settings did not reach the player: rate $(mpris Rate), $(mpris PlaybackStatus)"
# The restore runs in the background; then Ctrl+Q saves the store.
sleep 3
press ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
params=$(sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%PLAYBACKPARAMS'" | head -1)
tempo=$(sqlite3 "$store" "select name from pragma_table_info('$params') where upper(name) like '%TEMPO'" | head -1)
[ "$(sqlite3 "$store" "select count(*) from $params where abs($tempo + 25) < 0.01")" -ge 1 ] \
  || fail "the settings file did not bring -25 % back: $(sqlite3 "$store" "select $tempo from $params")"
echo "files journey: all steps held"
