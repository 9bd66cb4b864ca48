#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test layer: unit tests, the
# page in headless Chromium, and the real host window under a virtual display.
# Extra arguments go to ctest (for example -L unit, or -LE slow).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
# The layers run side by side: most of their time is spent waiting on
# browsers and windows, not computing.
run=(ctest --test-dir build --output-on-failure -j3 "$@")
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
exec "${run[@]}"
