#!/usr/bin/env bash
# Global hot keys in the real program on a virtual display: Ctrl+, and one
# pane on is Globals; the switch goes on and Ctrl+Alt+P is recorded for
# "Play or Pause"; with the preferences closed and another program's window
# focused, Ctrl+Alt+P plays and pauses (read on MPRIS). After Ctrl+Q the
# settings hold the switch and the shortcut, and at the next start the key
# still plays.
#
# hotkeys_journey.sh <Practyx binary>
set -euo pipefail

program=$1
journey="journey.hotkeys"
source "$(dirname "$0")/common.sh"

command -v xclock > /dev/null || { echo "$journey: skipped, xclock is missing"; exit 0; }
sox -q -n -r 44100 -c 2 "$work/song.wav" synth 60 sine 440 gain -12

start_display_and_bus

has_window() { [ -n "$(window_named "$1")" ]; }
shoot() {
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y || fail "no screenshot"
  if [ -n "${JOURNEY_SHOT_DIR:-}" ]; then cp "$work/$1.png" "$JOURNEY_SHOT_DIR/"; fi
}
settings() { find "$XDG_CONFIG_HOME" -name 'defaults.plist' | head -1; }
# Another program's window in front: Xvfb runs no window manager, so the focus is set by hand.
focus_clock() {
  local clock
  # Not found in time, the search fails inside this function, where a failure
  # would end the journey without a word: the check below names it.
  clock=$(timeout 20 xdotool search --sync --onlyvisible --class xclock | head -1) || true
  [ -n "$clock" ] || fail "no xclock window"
  timeout 10 xdotool windowfocus --sync "$clock" || fail "the xclock window did not take the focus"
}

xclock -geometry 120x120+1100+20 > "$work/run-xclock.log" 2>&1 &
pids+=($!)

start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 title_is song || fail "MPRIS title is not the song's"
# The import's results come in a modal alert: answered first.
wait_for 20 has_alert || fail "no import results"
timeout 10 xdotool windowfocus --sync "$(other_window)" || fail "the import results did not take the focus"
xdotool key --clearmodifiers Return
wait_for 10 no_alert || fail "the import results stayed"

# Ctrl+, opens Playback; the next pane is Globals, whose switch has the focus.
timeout 10 xdotool windowfocus --sync "$window" || fail "the main window did not take the focus"
xdotool key --clearmodifiers ctrl+comma
wait_for 10 has_window Playback || fail "Ctrl+, did not open the Playback pane"
timeout 10 xdotool windowfocus --sync "$(window_named Playback)" || fail "the Playback pane did not take the focus"
xdotool key --clearmodifiers ctrl+Next
wait_for 10 has_window Globals || fail "Ctrl+PageDown did not reach Globals"
prefs=$(await_window_named Globals) || fail "no Globals window"
timeout 10 xdotool windowfocus --sync "$prefs" || fail "the Globals pane did not take the focus"
xdotool key --clearmodifiers space
# The first row's recorder is next: "Play or Pause".
xdotool key --clearmodifiers Tab
xdotool key ctrl+alt+p
wait_for 20 bash -c "grep -q 'Ctrl+Alt+P' \"\$(find '$XDG_CONFIG_HOME' -name defaults.plist | head -1)\" 2>/dev/null" \
  || fail "the recorded shortcut never reached the settings"
sleep 0.3
shoot globals
xdotool key --clearmodifiers ctrl+w
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Globals\$' > /dev/null 2>&1" \
  || fail "Ctrl+W did not close the preferences"

# Another program in front: the key plays, and again pauses.
focus_clock
xdotool key ctrl+alt+p
wait_for 20 status_is Playing || fail "Ctrl+Alt+P did not play: $(mpris PlaybackStatus)"
xdotool key ctrl+alt+p
wait_for 20 status_is Paused || fail "Ctrl+Alt+P again did not pause: $(mpris PlaybackStatus)"

timeout 10 xdotool windowfocus --sync "$window" || fail "the main window did not take the focus"
xdotool key --clearmodifiers ctrl+q
await_exit "Ctrl+Q" || fail "Ctrl+Q did not end the program with 0"
grep -A1 "com.corvellasoft.practyx.mac.1.hotkeys.enabled" "$(settings)" | grep -q "<true/>" \
  || fail "the switch is not stored on"
grep -A1 "<key>hotkeyId-1</key>" "$(settings)" | grep -q "Ctrl+Alt+P" \
  || fail "the shortcut is not stored under hotkeyId-1"

# The next start, on the song it left: the stored switch binds the key again.
start "$work/run2.log"
window=$(await_main_window) || fail "no window at the second start"
wait_for 60 title_is song || fail "MPRIS title is not the song's at the second start"
focus_clock
xdotool key ctrl+alt+p
wait_for 20 status_is Playing || fail "after a restart Ctrl+Alt+P did not play: $(mpris PlaybackStatus)"
timeout 10 xdotool windowfocus --sync "$window" || fail "the main window did not take the focus at the second run"
xdotool key --clearmodifiers ctrl+q
await_exit "Ctrl+Q at the second run" || fail "Ctrl+Q did not end the second run with 0"
echo "journey.hotkeys: all steps held"
