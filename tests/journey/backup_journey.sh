#!/usr/bin/env bash
# The automatic backup as a user meets it: the real binary on a virtual X
# server with a private session bus and a scratch home. Opens a song, raises
# its tempo, quits: one automatic backup lies in the local backups folder and
# holds the song with its tempo, read back outside the program. A second run
# that changes nothing writes no second backup; a sync folder chosen in the
# defaults file receives the backup at the next start.
#
# backup_journey.sh <Practyx binary>
set -euo pipefail

program=$1
journey="backup journey"
source "$(dirname "$0")/common.sh"

sox -q -n -r 44100 -c 2 "$work/song.wav" synth 30 sine 440 gain -12

start_display_and_bus


answer_alert() {
  local alert
  wait_for 20 has_alert || fail "no import results"
  alert=$(other_window)
  xdotool windowfocus --sync "$alert"
  xdotool key --clearmodifiers Return
  wait_for 10 no_alert || fail "the import results stayed"
}
press() { xdotool windowfocus --sync "$window"; xdotool mousemove --window "$window" 400 250 click 1; sleep 0.3; xdotool key --clearmodifiers "$1"; }
quit() {
  press ctrl+q
  wait "$practyx" || fail "Ctrl+Q did not end the program with 0"
}
backups() { find "$HOME" -path "*/$1/*" -name 'acb2_*.pxcfgdata' | sort; }

# The songs of a backup file with their tempo, read with libplist's converter
# and the keyed archive's references followed.
song_tempos() {
  zcat "$1" > "$work/archive.bplist"
  plistutil -i "$work/archive.bplist" -o "$work/archive.xml" -f xml
  python3 - "$work/archive.xml" <<'EOF'
import plistlib, sys
archive = plistlib.load(open(sys.argv[1], 'rb'))
objects = archive['$objects']
def ref(v):
    return objects[v['CF$UID']] if isinstance(v, dict) and set(v) == {'CF$UID'} else v
def resolve(v, depth=0):
    v = ref(v)
    if isinstance(v, dict) and 'NS.keys' in v:
        return {resolve(k): resolve(o, depth + 1) for k, o in zip(v['NS.keys'], v['NS.objects'])}
    if isinstance(v, dict) and 'NS.objects' in v:
        return [resolve(o, depth + 1) for o in v['NS.objects']]
    if isinstance(v, dict) and 'NS.string' in v:
        return v['NS.string']
    return v
root = resolve(archive['$top']['root'])
for song in root.get('trackData', []):
    print(song.get('title'), song.get('tempo'))
EOF
}

# 1. A song, its tempo raised one step, quit: one automatic backup.
start "$work/run1.log" "$work/song.wav"
window=$(await_main_window) || fail "no window"
wait_for 60 title_is song || fail "MPRIS title is not the song's"
answer_alert
# The desktop hears of the tempo as the rate while the song plays.
wait_for 30 bash -c "$(declare -f mpris status_is); status_is Stopped || status_is Paused" || true
press space
wait_for 20 status_is Playing || fail "Space did not play"
press Up
wait_for 20 rate_is 1.05 || fail "Up did not set the rate to 1.05: $(mpris Rate)"
press space
wait_for 20 status_is Paused || fail "Space did not pause"
quit
[ "$(backups 'Config Export' | wc -l)" = 1 ] || fail "not one automatic backup: $(backups 'Config Export')"
first=$(backups 'Config Export')
tempos=$(song_tempos "$first") || fail "the backup cannot be read: $first"
echo "$tempos" | grep -Eq '^song 5(\.0+)?$' || fail "the backup does not hold the song with tempo 5: $tempos"

# 2. A run that changes nothing adds nothing.
start "$work/run2.log"
window=$(await_main_window) || fail "no window after restart"
wait_for 60 title_is song || fail "queue not restored"
quit
[ "$(backups 'Config Export')" = "$first" ] || fail "a second backup of nothing new: $(backups 'Config Export')"

# 3. A sync folder chosen: the next start moves the backup into it.
sync_folder="$work/Sync"
mkdir -p "$sync_folder"
defaults=$(find "$XDG_CONFIG_HOME" -name defaults.plist | head -1)
[ -n "$defaults" ] || fail "no defaults file"
# Written into the file as text: the rest of it stays byte for byte.
python3 - "$defaults" "$sync_folder" <<'EOF'
import sys
from xml.sax.saxutils import escape
text = open(sys.argv[1], encoding='utf-8').read()
entry = '<key>com.corvellasoft.practyx.cloud.syncFolderPath</key><string>%s</string>' % escape(sys.argv[2])
open(sys.argv[1], 'w', encoding='utf-8').write(text.replace('<dict>', '<dict>' + entry, 1))
EOF
start "$work/run3.log"
window=$(await_main_window) || fail "no window with a sync folder"
moved="$sync_folder/Config Export/$(basename "$first")"
wait_for 30 test -f "$moved" || fail "the backup did not move into the sync folder"
[ ! -e "$first" ] || fail "the backup stayed in the local folder too"
[ -s "$sync_folder/.practyx-identity" ] || fail "the sync folder has no identity"
quit
all=$(find "$HOME" "$sync_folder" -path '*/Config Export/*' -name 'acb2_*.pxcfgdata')
[ "$all" = "$moved" ] || fail "not the one backup in the sync folder: $all"
echo "backup journey: all steps held"
