#!/usr/bin/env bash
# The preferences window by keyboard, in the real program on a virtual
# display: Ctrl+, opens Playback; Ctrl+PageDown walks to Durations, where the
# jump forward becomes 10 s; Shift+Right while the song plays then moves the
# playhead by 10 s. Ctrl+, again, on to Audio Devices, the null output chosen
# from the keyboard; after Ctrl+Q the store holds the jump, and the next start
# selects the null output again and reopens the preferences on Audio Devices.
#
# preferences_journey.sh <Practyx binary>
set -euo pipefail

program=$1
journey="journey.preferences"
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 60 sine 440 gain -12

start_display_and_bus

position() { mpris Position | awk '/int64/ { printf "%.3f", $3 / 1000000 }'; }
has_window() { [ -n "$(window_named "$1")" ]; }
shoot() {
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y || fail "no screenshot"
  if [ -n "${JOURNEY_SHOT_DIR:-}" ]; then cp "$work/$1.png" "$JOURNEY_SHOT_DIR/"; fi
}

"$program" "$work/song.wav" > "$work/run1.log" 2>&1 &
practyx=$!
pids+=($practyx)
window=$(await_main_window) || fail "no window"
wait_for 60 title_is song || fail "MPRIS title is not the song's"

# The import's results come in a modal alert: answered first.
wait_for 20 has_alert || fail "no import results"
xdotool windowfocus --sync "$(other_window)"
xdotool key --clearmodifiers Return
wait_for 10 no_alert || fail "the import results stayed"

# Ctrl+, opens Playback; three panes on (past Globals and Audiomarks) is
# Durations, whose first field has the focus.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+comma
wait_for 10 has_window Playback || fail "Ctrl+, did not open the Playback pane"
prefs=$(await_window_named Playback) || fail "no Playback window"
xdotool windowfocus --sync "$prefs"
xdotool key --clearmodifiers ctrl+Next ctrl+Next ctrl+Next
wait_for 10 has_window Durations || fail "Ctrl+PageDown three times did not reach Durations"
# Delayed playback, jump backward, jump forward.
xdotool key --clearmodifiers Tab Tab ctrl+a
xdotool type --delay 50 "10"
xdotool key --clearmodifiers Return
sleep 0.3
shoot durations
xdotool key --clearmodifiers ctrl+w
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Durations\$' > /dev/null 2>&1" \
  || fail "Ctrl+W did not close the preferences"

# Play, then Shift+Right: 10 s further than the time that passed.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers space
wait_for 20 status_is Playing || fail "the song did not play: $(mpris PlaybackStatus)"
sleep 1
before=$(position); started=$(date +%s.%N)
xdotool key --clearmodifiers shift+Right
sleep 0.5
after=$(position); ended=$(date +%s.%N)
awk -v a="$before" -v b="$after" -v s="$started" -v e="$ended" \
  'BEGIN { moved = b - a; exit !(a != "" && b != "" && moved >= 10 - 0.3 && moved <= 10 + (e - s) + 0.3) }' \
  || fail "Shift+Right moved the playhead from $before s to $after s, not by 10 s"
xdotool key --clearmodifiers space

# Ctrl+, again: the window comes back on Durations; two panes on is Audio Devices.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+comma
wait_for 10 has_window Durations || fail "Ctrl+, did not bring the preferences back on Durations"
prefs=$(await_window_named Durations) || fail "no Durations window"
xdotool windowfocus --sync "$prefs"
xdotool key --clearmodifiers ctrl+Next ctrl+Next
wait_for 10 has_window "Audio Devices" || fail "Ctrl+PageDown twice did not reach Audio Devices"
# The input device has the focus (its source list is hidden); the output is next,
# where typing picks an entry by its first letters (a space would open the list).
xdotool key --clearmodifiers Tab
xdotool type --delay 80 "Null"
sleep 0.5
shoot devices
# Quit from the main window, the preferences left open.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"

store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
config=$(sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%CONFIGDATA'" | head -1)
jump=$(sqlite3 "$store" "select name from pragma_table_info('$config') where upper(name) like '%JUMPFORWARDSECONDS'" | head -1)
[ "$(sqlite3 "$store" "select count(*) from $config where abs($jump - 10) < 0.01")" -ge 1 ] \
  || fail "the store's jump forward is not 10 s: $(sqlite3 "$store" "select $jump from $config")"
settings=$(find "$XDG_CONFIG_HOME" -name 'defaults.plist' | head -1)
[ -n "$settings" ] || fail "no settings file after Ctrl+Q"
grep -q "CVLAudioDeviceManagerUserSelectedOutputDeviceUID" "$settings" \
  || fail "no output device choice in the settings file"

# The next start: the null output is chosen again, the preferences open on Audio Devices.
"$program" > "$work/run2.log" 2>&1 &
practyx=$!
pids+=($practyx)
wait_for 30 has_window Practyx || fail "no window at the second start"
wait_for 20 has_window "Audio Devices" || fail "the preferences did not reopen on Audio Devices"
sleep 0.5
shoot restored
xdotool windowfocus --sync "$(await_main_window)"
xdotool key --clearmodifiers ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the second run with 0"
grep -A1 "CVLAudioDeviceManagerUserSelectedOutputDeviceUID" "$settings" | grep -qi "null" \
  || fail "the null output is not the chosen output: $(grep -A1 UserSelectedOutput "$settings")"
echo "journey.preferences: all steps held"
