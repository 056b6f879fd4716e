#!/usr/bin/env bash
# Saving and restoring a backup through the windows, all by keyboard: the
# real binary on a virtual X server with a private session bus and a scratch
# home. A song at +10 % is saved from File › Save Backup… under a typed name
# (a user backup file appears); the tempo goes to −10 %; File › Restore from
# Backup…, the backup chosen by typing its name, Restore All, Done: the player
# plays at +10 % again and, after Ctrl+Q, the store holds 10.
#
# backup_windows_journey.sh <Practyx binary>
set -euo pipefail

program=$1
journey="backup windows journey"
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 30 sine 440 gain -12

start_display_and_bus

press() { xdotool windowfocus --sync "$window"; xdotool mousemove --window "$window" 400 250 click 1; sleep 0.3; xdotool key --clearmodifiers "$1"; }
shot() {
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y || true
  [ -n "${JOURNEY_SHOT_DIR:-}" ] && cp "$work/$1.png" "$JOURNEY_SHOT_DIR/" || true
}
# The program's windows other than the main one, newest last, and one of them by its title.
others() { xdotool search --onlyvisible --pid "$practyx" 2>/dev/null | grep -vx "$window" || true; }
other_named() {
  local w
  for w in $(others); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
  done
  return 0
}
has_window() { [ -n "$(other_named "$1")" ]; }
no_window() { [ -z "$(other_named "$1")" ]; }
user_backups() { find "$HOME" -path '*/Config Export/*' -name 'ucb_*.pxcfgdata' | sort; }

# 1. The song, its tempo raised twice (+10 %).
start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 title_is song || fail "MPRIS title is not the song's"
# The import may report; Return answers it.
if wait_for 10 has_alert; then
  xdotool windowfocus --sync "$(other_window)"
  xdotool key --clearmodifiers Return
  wait_for 10 no_alert || fail "the import results stayed"
fi
press space
wait_for 20 status_is Playing || fail "Space did not play"
press Up
press Up
wait_for 20 rate_is 1.1 || fail "Up twice did not set the rate to 1.1: $(mpris Rate)"

# 2. File › Save Backup…, a name typed, Return: a user backup file.
press alt+f
sleep 0.5
xdotool key --clearmodifiers b
wait_for 20 has_window 'Save Backup' || fail "no save sheet: $(others)"
sheet=$(other_named 'Save Backup')
xdotool windowfocus --sync "$sheet"
sleep 0.3
shot save-sheet
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "Before lesson"
xdotool key --clearmodifiers Return
wait_for 20 no_window 'Save Backup' || fail "the save sheet stayed"
has_user_backup() { [ -n "$(user_backups)" ]; }
wait_for 30 has_user_backup || fail "no user backup file"

# 3. Down four times (−10 %).
for _ in 1 2 3 4; do press Down; done
wait_for 20 rate_is 0.9 || fail "Down four times did not set the rate to 0.9: $(mpris Rate)"

# 4. File › Restore from Backup…, "Before lesson" chosen by typing, Restore All.
press alt+f
sleep 0.5
xdotool key --clearmodifiers r
wait_for 20 has_window 'Restore from Backup' || fail "no restore window: $(others)"
restore=$(other_named 'Restore from Backup')
xdotool windowfocus --sync "$restore"
sleep 0.5
# The list of backups has the focus: typing a name chooses its backup.
xdotool type --delay 30 "Before"
sleep 1
shot restore-window
xdotool key --clearmodifiers alt+a
# The results alert comes over the restore window.
results() { others | grep -vx "$restore" | tail -1; }
has_results() { [ -n "$(results)" ]; }
wait_for 60 has_results || fail "no results alert after Restore All"
shot results
alert=$(results)
xdotool windowfocus --sync "$alert"
sleep 0.3
# "Done" is the alert's default button.
xdotool key --clearmodifiers Return
wait_for 20 no_window 'Restore from Backup' || fail "Done did not close the restore window"

# 5. The restored tempo reaches the player.
press shift+Home
status_is Playing || press space
wait_for 20 rate_is 1.1 || fail "the restore did not bring back 1.1: $(mpris Rate)"

# 6. Ctrl+Q: the store holds the tempo of the backup.
press ctrl+q
wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
store=$(find "$HOME" -name 'Sonoverse.sqlite' | head -1)
[ -n "$store" ] || fail "no store after Ctrl+Q"
params=$(sqlite3 "$store" "select name from sqlite_master where type='table' and upper(name) like '%PLAYBACKPARAMS'" | head -1)
tempo=$(sqlite3 "$store" "select name from pragma_table_info('$params') where upper(name) like '%TEMPO'" | head -1)
[ "$(sqlite3 "$store" "select count(*) from $params where abs($tempo - 10) < 0.01")" -ge 1 ] \
  || fail "the store does not hold tempo 10: $(sqlite3 "$store" "select $tempo from $params")"
echo "backup windows journey: all steps held"
