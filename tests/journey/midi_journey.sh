#!/usr/bin/env bash
# The MIDI pane in the real program on a virtual display: Ctrl+, opens
# Playback and Ctrl+PageUp twice goes back past the last pane, Register, to
# MIDI. On a machine without
# an ALSA sequencer (this project's machines) the pane says so and Learn
# explains that MIDI is off; nothing is stored. Where /dev/snd/seq exists and
# aplaymidi is at hand, MIDI goes on, a control change 3 sent to the program's
# port "Practyx" plays (read on MPRIS), and note 60 is learned for "Go To
# Next Mark" and kept in the settings.
#
# midi_journey.sh <Practyx binary>
set -euo pipefail

program=$1
journey="journey.midi"
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 60 sine 440 gain -12

start_display_and_bus

has_window() { [ -n "$(window_named "$1")" ]; }
gone() { [ -z "$(window_named "$1")" ]; }
shoot() {
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y || fail "no screenshot"
  if [ -n "${JOURNEY_SHOT_DIR:-}" ]; then cp "$work/$1.png" "$JOURNEY_SHOT_DIR/"; fi
}
settings() { find "$XDG_CONFIG_HOME" -name 'defaults.plist' | head -1; }
# A standard MIDI file of one message (hex bytes, at most three), for aplaymidi.
midi_file() {
  local bytes=$1 out=$2 length
  length=$(printf '%02x' $(( ${#bytes} / 2 + 5 )))
  printf '%s' "4d546864000000060000000100604d54726b000000${length}00${bytes}00ff2f00" | xxd -r -p > "$out"
}

start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 title_is song || fail "MPRIS title is not the song's"
# The import's results come in a modal alert: answered first.
wait_for 20 has_alert || fail "no import results"
timeout 10 xdotool windowfocus --sync "$(other_window)" || fail "the import results did not take the focus"
xdotool key --clearmodifiers Return
wait_for 10 no_alert || fail "the import results stayed"

# Ctrl+, opens Playback; Ctrl+PageUp wraps round to Register, and once more
# reaches MIDI, whose switch has the focus.
timeout 10 xdotool windowfocus --sync "$window" || fail "the main window did not take the focus"
xdotool key --clearmodifiers ctrl+comma
wait_for 10 has_window Playback || fail "Ctrl+, did not open the Playback pane"
timeout 10 xdotool windowfocus --sync "$(window_named Playback)" || fail "the Playback pane did not take the focus"
xdotool key --clearmodifiers ctrl+Prior
wait_for 10 has_window Register || fail "Ctrl+PageUp did not wrap round to the Register pane"
timeout 10 xdotool windowfocus --sync "$(window_named Register)" || fail "the Register pane did not take the focus"
xdotool key --clearmodifiers ctrl+Prior
wait_for 10 has_window MIDI || fail "Ctrl+PageUp from Register did not reach the MIDI pane"
prefs=$(await_window_named MIDI) || fail "no MIDI window"
timeout 10 xdotool windowfocus --sync "$prefs" || fail "the MIDI pane did not take the focus"
shoot midi_pane

if [ ! -e /dev/snd/seq ]; then
  wait_for 10 grep -q "No MIDI system: the ALSA sequencer is not available on this computer." "$work/run1.log" \
    || fail "the pane did not say that there is no MIDI system"
  # Switch, channel, table, then Learn.
  xdotool key --clearmodifiers Tab Tab Tab space
  wait_for 10 has_window "Learn MIDI Controller" || fail "Learn with MIDI off showed no alert"
  shoot learn_alert
  timeout 10 xdotool windowfocus --sync "$(window_named "Learn MIDI Controller")" || fail "the alert did not take the focus"
  xdotool key --clearmodifiers Return
  wait_for 10 gone "Learn MIDI Controller" || fail "the alert stayed"
  timeout 10 xdotool windowfocus --sync "$prefs" || fail "the MIDI pane did not take the focus back"
  xdotool key --clearmodifiers ctrl+w
  wait_for 10 gone MIDI || fail "Ctrl+W did not close the preferences"
  timeout 10 xdotool windowfocus --sync "$window" || fail "the main window did not take the focus back"
  xdotool key --clearmodifiers ctrl+q
  await_exit "Ctrl+Q" || fail "Ctrl+Q did not end the program with 0"
  ! grep -q "com.corvellasoft.practyx.midi" "$(settings)" || fail "Learn with MIDI off stored something"
  echo "journey.midi: all steps held (no ALSA sequencer here: the sequencer part did not run)"
  exit 0
fi

command -v aplaymidi > /dev/null || { echo "$journey: the sequencer part skipped, aplaymidi is missing"; exit 0; }
# MIDI on; control change 3 (Play or Pause) on channel 1 plays.
xdotool key --clearmodifiers space
midi_file b0037f "$work/play.mid"
wait_for 20 bash -c "aplaymidi -p Practyx:0 '$work/play.mid' > /dev/null 2>&1 && dbus-send --session --print-reply \
  --dest=org.mpris.MediaPlayer2.practyx /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
  string:org.mpris.MediaPlayer2.Player string:PlaybackStatus 2>/dev/null | grep -q Playing" \
  || fail "control change 3 did not play: $(mpris PlaybackStatus)"
# Learn note 60 for Go To Next Mark, the tenth row.
xdotool key --clearmodifiers Tab Tab Home Down Down Down Down Down Down Down Down Down Tab space
midi_file 903c64 "$work/note.mid"
aplaymidi -p Practyx:0 "$work/note.mid" || fail "aplaymidi could not send the note"
# The learning sheet closes: only the main window and the preferences are left.
wait_for 10 bash -c "[ \$(xdotool search --onlyvisible --pid $practyx 2>/dev/null | wc -l) -le 2 ]" \
  || fail "the learning sheet stayed after the note"
shoot learned
timeout 10 xdotool windowfocus --sync "$window" || fail "the main window did not take the focus back"
xdotool key --clearmodifiers ctrl+q
await_exit "Ctrl+Q" || fail "Ctrl+Q did not end the program with 0"
grep -A1 "com.corvellasoft.practyx.midi.channel.command.21" "$(settings)" | grep -q 188 \
  || fail "note 60 is not stored for Go To Next Mark"
echo "journey.midi: all steps held"
