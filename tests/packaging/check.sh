#!/usr/bin/env bash
# Packaging check: the desktop entry and metadata validate; `cmake --install`
# lays out the program, entry, metadata and nine icons; the .deb names the
# Debian runtime packages; and, where we may install it (root), the installed
# program starts under the display and stores the default notebook.
#   check.sh <build-dir> <source-dir>
set -euo pipefail
build=$1
src=$2
id=io.lumora.IdeaweaveWriters
tmp=$(mktemp -d)
trap 'pkill -f "^/usr/bin/ideaweave_writers" 2>/dev/null || true; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

desktop-file-validate "$src/packaging/$id.desktop"
appstreamcli validate --no-net --pedantic "$src/packaging/$id.metainfo.xml" >/dev/null \
  || appstreamcli validate --no-net "$src/packaging/$id.metainfo.xml"
echo "ok: desktop entry and metadata validate"

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for f in bin/ideaweave_writers share/applications/$id.desktop share/metainfo/$id.metainfo.xml; do
  [ -f "$tmp/prefix/$f" ] || fail "not installed: $f"
done
for size in 16 24 32 48 64 72 96 128 256; do
  png="$tmp/prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || fail "no ${size} px icon"
  file "$png" | grep -q "$size x $size" || fail "the ${size} px icon has another size"
done
echo "ok: cmake --install lays out the program, entry, metadata and nine icons"

(cd "$build" && cpack -G DEB -B "$tmp/deb" >/dev/null)
deb=$(ls "$tmp"/deb/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for p in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libbrotli1 libenchant-2-2; do
  echo "$depends" | grep -q "$p" || fail "Depends lacks $p: $depends"
done
for p in hunspell-en-us hunspell-en-gb; do
  dpkg-deb -f "$deb" Recommends | grep -q "$p" || fail "Recommends lacks the dictionary $p"
done
[ "$(dpkg-deb -f "$deb" Version)" = "0.1.0" ] || fail "version"
echo "ok: $(basename "$deb") depends on $depends"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing the package needs root"
  exit 0
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
trap 'pkill -f "^/usr/bin/ideaweave_writers" 2>/dev/null || true; DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq ideaweave-writers >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
[ -x /usr/bin/ideaweave_writers ] || fail "the package did not install the program"
XDG_DATA_HOME="$tmp/data" /usr/bin/ideaweave_writers &
app=$!
db="$tmp/data/$id/ideaweave.db"
for _ in $(seq 1 100); do
  if [ -f "$db" ] && sqlite3 "$db" "SELECT value FROM kv WHERE key = 'ideaweave_data_v1'" 2>/dev/null | grep -q '"home"'; then
    kill "$app"
    echo "ok: the installed program stored the default notebook"
    exit 0
  fi
  sleep 0.2
done
kill "$app" 2>/dev/null || true
fail "the installed program stored no notebook"
