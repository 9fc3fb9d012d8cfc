#!/usr/bin/env bash
# `make install` into a staging folder: the program and its desktop host library side by side, the command
# on the search path, the desktop entry that opens project files, the project file type the file manager
# learns from shared-mime-info, the icon; the installed program runs from there; `make uninstall` takes it all
# away again.
set -euo pipefail
SRC=${KSRN_SOURCE_DIR:?}
WORK=$(mktemp -d /tmp/ksrn-install-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
STAGE=$WORK/stage
fail() { echo "FAIL: $*" >&2; exit 1; }

make -s -C "$SRC" install DESTDIR="$STAGE" PREFIX=/opt/ksrn BUILD="${KSRN_BUILD_DIR:?}" >"$WORK/install.log" 2>&1 ||
  fail "make install: $(cat "$WORK/install.log")"
ROOT=$STAGE/opt/ksrn
for f in lib/kestrune/kestrune lib/kestrune/libkestrune-desktop.so share/applications/com.vantorel.kestrune.desktop \
  share/mime/packages/com.vantorel.kestrune.xml share/icons/hicolor/scalable/apps/com.vantorel.kestrune.svg; do
  [ -f "$ROOT/$f" ] || fail "missing $f"
done
[ "$(readlink "$ROOT/bin/kestrune")" = ../lib/kestrune/kestrune ] || fail "bin/kestrune is not the link to the program"
[ -x "$ROOT/bin/kestrune" ] || fail "bin/kestrune does not lead to the program"

ENTRY=$ROOT/share/applications/com.vantorel.kestrune.desktop
for line in "Type=Application" "Exec=/opt/ksrn/bin/kestrune %f" "MimeType=application/x-kestrune-project;" \
  "Icon=com.vantorel.kestrune" "StartupWMClass=kestrune"; do
  grep -qxF "$line" "$ENTRY" || fail "desktop entry lacks '$line': $(cat "$ENTRY")"
done

# The MIME database the desktop builds from the package file knows ".ksrn" as a project file.
mkdir -p "$WORK/mime/packages"
cp "$ROOT/share/mime/packages/com.vantorel.kestrune.xml" "$WORK/mime/packages/"
update-mime-database "$WORK/mime" >/dev/null 2>&1 || fail "update-mime-database refused the project type"
grep -q ':application/x-kestrune-project:\*\.ksrn' "$WORK/mime/globs2" || fail "no *.ksrn glob: $(cat "$WORK/mime/globs2")"
grep -q 'application/x-kestrune-project application/json' "$WORK/mime/subclasses" || fail "not a kind of JSON"

# The installed program starts from its new place: the browser host answers, and the desktop host library
# is found beside it (it loads, then says there is no display).
: >"$WORK/serve.out"
XDG_DATA_HOME="$WORK/data" "$ROOT/bin/kestrune" --serve 0 >"$WORK/serve.out" 2>&1 &
SERVER=$!
for _ in $(seq 200); do grep -q '^http' "$WORK/serve.out" && break; sleep 0.1; done
kill "$SERVER"; wait "$SERVER" 2>/dev/null || true
grep -q '^http://127\.0\.0\.1:' "$WORK/serve.out" || fail "installed program did not serve: $(cat "$WORK/serve.out")"
ERR=$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$WORK/data" "$ROOT/bin/kestrune" 2>&1 >/dev/null) && fail "started without a display"
[[ $ERR == *"no display"* ]] || fail "the desktop host library was not loaded from the install: $ERR"

make -s -C "$SRC" uninstall DESTDIR="$STAGE" PREFIX=/opt/ksrn >"$WORK/uninstall.log" 2>&1 ||
  fail "make uninstall: $(cat "$WORK/uninstall.log")"
LEFT=$(find "$STAGE" -type f -o -type l)
[ -z "$LEFT" ] || fail "left after uninstall: $LEFT"
echo "shell-install: all checks passed"
