#!/usr/bin/env bash
# The account pane in the real program on a virtual display, with a keyring
# daemon on the private bus and a loopback account service: Ctrl+, then the
# Register pane; an e-mail and a password typed and Return logs in, and the
# keyring holds the session. After Ctrl+Q the next start is still signed in
# and asks the service only for the user's record; Log out leaves no item of
# the service in the keyring. Neither the service's request log nor the
# program's log shows the password or the token.
#
# account_journey.sh <Practyx binary> <account_serve binary>
set -euo pipefail

program=$1
serve=$2
journey="journey.account"
source "$(dirname "$0")/common.sh"

for tool in gnome-keyring-daemon secret-tool; do
  command -v "$tool" > /dev/null || { echo "$journey: skipped: $tool is not installed"; exit 77; }
done

password="journey-Pa55word-91c"
token="journey-session-token-7f3a"
service="corvella.practyx.mac.promo.orb.CVLOrbUser"

"$serve" "$work/ca.pem" "$work/requests.log" > "$work/port" 2> "$work/serve.log" &
pids+=($!)
wait_for 60 test -s "$work/port" || fail "no account service"
port=$(head -1 "$work/port")
mkdir -p "$XDG_CONFIG_HOME/Practyx/Practyx"
printf '{"origins": {"accountService": "https://127.0.0.1:%s"}, "certificateAuthorityFile": "%s"}\n' \
  "$port" "$work/ca.pem" > "$XDG_CONFIG_HOME/Practyx/Practyx/services.json"
chmod 600 "$XDG_CONFIG_HOME/Practyx/Practyx/services.json"

start_display_and_bus

# The keyring: its login keyring made and unlocked with a password of its own.
printf 'keyring-pass' | gnome-keyring-daemon --unlock --foreground --components=secrets > "$work/keyring.log" 2>&1 &
pids+=($!)
keyring_up() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
  string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; }
wait_for 20 keyring_up || { echo "$journey: skipped: the keyring daemon did not start: $(cat "$work/keyring.log")"; exit 77; }
kept() { secret-tool lookup server "$service" user "$1" 2>/dev/null; }
items() { secret-tool search --all server "$service" 2>/dev/null | grep -c '^\[' || true; }

has_window() { [ -n "$(window_named "$1")" ]; }
asked() { grep -q "^$1" "$work/requests.log" 2>/dev/null; }
shoot() {
  [ -z "${prefs:-}" ] || xdotool windowraise "$prefs" 2>/dev/null || true; sleep 0.2
  ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/$1.png" -y || fail "no screenshot"
  if [ -n "${JOURNEY_SHOT_DIR:-}" ]; then cp "$work/$1.png" "$JOURNEY_SHOT_DIR/"; fi
}

start "$work/run1.log"
window=$(await_main_window) || fail "no window"
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+comma
wait_for 10 has_window Playback || fail "Ctrl+, did not open the preferences"
prefs=$(await_window_named Playback) || fail "no Playback window"
xdotool windowfocus --sync "$prefs"
# The account pane is the last one: one step back from the first.
xdotool key --clearmodifiers ctrl+Prior
wait_for 10 has_window Register || fail "Ctrl+PageUp did not reach the Register pane"
prefs=$(await_window_named Register) || fail "no Register window"
xdotool windowfocus --sync "$prefs"
sleep 0.3
# The e-mail field has the focus; the password field is next; Return logs in.
xdotool type --delay 30 "ann@example.com"
xdotool key --clearmodifiers Tab
xdotool type --delay 30 "$password"
xdotool key --clearmodifiers Return
wait_for 20 asked "POST /orb/api/1/login" || fail "no log-in reached the service"
wait_for 20 bash -c "[ \"\$(secret-tool lookup server '$service' user sessionToken 2>/dev/null)\" = '$token' ]" \
  || fail "the keyring does not hold the session after logging in"
wait_for 10 grep -q "success：POST /orb/api/1/login 200" "$work/run1.log" || fail "the log-in did not succeed"
[ -z "$(kept password)" ] || fail "the password was kept in the keyring"
sleep 0.5
shoot logged_in
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+q
await_exit "Ctrl+Q" || fail "Ctrl+Q did not end the program with 0"
logins=$(grep -c "^POST /orb/api/1/login" "$work/requests.log")

# The next start is still signed in: the only request is the user's record.
start "$work/run2.log"
window=$(await_main_window) || fail "no window at the second start"
wait_for 20 asked "GET /orb/api/1/users/me" || fail "the restored user was not refreshed"
[ "$(grep -c "^POST /orb/api/1/login" "$work/requests.log")" = "$logins" ] || fail "the second start logged in again"
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+comma
wait_for 10 has_window Register || fail "the preferences did not reopen on the Register pane"
prefs=$(await_window_named Register) || fail "no Register window"
xdotool windowfocus --sync "$prefs"
sleep 0.3
shoot still_signed_in
# Signed in, the code field has the focus; on past Resend and the settings button is Log out.
xdotool key --clearmodifiers Tab Tab Tab space
wait_for 20 bash -c "[ \"\$(secret-tool search --all server '$service' 2>/dev/null | grep -c '^\[')\" = 0 ]" \
  || fail "items of the service are left after Log out: $(secret-tool search --all server "$service" 2>&1 | grep -c '^\[')"
wait_for 10 asked "POST /orb/api/1/users/me/logout" || fail "the service did not hear of the log-out"
shoot logged_out
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+q
await_exit "Ctrl+Q at the second run" || fail "Ctrl+Q did not end the second run with 0"

! grep -qF -e "$password" -e "$token" "$work/requests.log" || fail "a password or token is in an address"
! grep -qF -e "$password" -e "$token" "$work"/run*.log || fail "a password or token is in the program's log"
echo "$journey: all steps held"
