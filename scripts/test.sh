#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test layer: unit tests, the
# page in headless Chromium, and the real host window, each file of it on a
# virtual display of its own (tests/own-display.sh).
# Extra arguments go to ctest (for example -L unit, or -LE slow).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
# The tests run side by side, one more at a time than there are cores: much
# of their time is spent waiting on browsers and windows, not computing.
exec ctest --test-dir build --output-on-failure -j"$(( $(nproc) + 1 ))" "$@"
