#!/usr/bin/env bash
# Installs what is missing, builds, and starts Lumora Notes (Writers Edition).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/ideaweave_writers
