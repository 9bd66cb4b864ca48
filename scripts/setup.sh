#!/usr/bin/env bash
# Installs what is missing on Debian 12, then configures and builds into build/.
#   scripts/setup.sh          packages to build and run the app
#   scripts/setup.sh --tests  also the packages and npm tools the tests need
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libsqlite3-dev
          libbrotli-dev nlohmann-json3-dev librsvg2-dev libenchant-2-dev hunspell-en-us hunspell-en-gb
          esbuild)
# The manuscript's converters: pandoc (DOCX, EPUB; with WeasyPrint, PDF), zip (the DOCX's
# reference document), and a font drawn to Courier's measure.
packages+=(pandoc weasyprint zip fonts-liberation2)
with_tests=0
if [ "${1:-}" = "--tests" ]; then
  with_tests=1
  # dbus-daemon: a private session bus for the tests of one instance per notebook.
  packages+=(googletest libgtest-dev xvfb xauth xdotool xclip fonts-dejavu-core chromium-headless-shell sqlite3
             desktop-file-utils appstream file unzip cmark dbus-daemon
             poppler-utils epubcheck)
fi
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$with_tests" = 1 ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$([ "$with_tests" = 1 ] && echo ON || echo OFF) >/dev/null
cmake --build build -j"$(nproc)"
