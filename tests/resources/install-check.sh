#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and a
# user meet there: the program and its bridge library side by side, the
# desktop entry (validated), the settings-file type and every icon size, and
# the installed program starting on its own, its library found beside it.
#   install-check.sh <build folder> <version> <icon sizes…>
set -euo pipefail
build="$1" version="$2"
shift 2
prefix="$(mktemp -d /tmp/practyx-install.XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install check: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
program="$prefix/bin/Practyx"
[ -x "$program" ] || fail "no program in bin"
compgen -G "$prefix/lib/libCVLIMediaPlayer.so*" >/dev/null || fail "no bridge library in lib"
id=com.corvellasoft.Practyx
desktop="$prefix/share/applications/$id.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry names another icon"
mime="$prefix/share/mime/packages/$id.xml"
[ -f "$mime" ] || fail "no settings-file type"
grep -q 'glob pattern="\*\.pxcfg"' "$mime" || fail "the settings-file type does not claim .pxcfg"
for size in "$@"; do
  [ -s "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" ] || fail "no ${size}x${size} icon"
done

# The installed program, with nothing of the build tree on its library path.
library="$(env -u LD_LIBRARY_PATH ldd "$program" | awk '/libCVLIMediaPlayer/ { print $3 }')"
case "$library" in
  "$prefix"/*) ;;
  *) fail "the installed program loads its bridge library from '${library:-nowhere}', not from $prefix/lib" ;;
esac
# The platform layers the program and the bridge share, one copy each, beside them.
shared="$(env -u LD_LIBRARY_PATH ldd "$program" | awk '/libpf_/ { print $1 "=" $3 }')"
[ -n "$shared" ] || fail "the installed program loads no shared platform layer"
for entry in $shared; do
  case "${entry#*=}" in
    "$prefix"/*) ;;
    *) fail "the installed program loads ${entry%%=*} from '${entry#*=}', not from $prefix/lib" ;;
  esac
done
out="$(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$program" --version 2>&1)" ||
  fail "the installed program did not start: $out"
grep -qF "$version" <<<"$out" || fail "the installed program says '$out', not version $version"
echo "install check: $prefix holds a program that starts, its library, desktop entry, type and $# icons"
