#!/usr/bin/env bash
# Runs a command on a virtual display of its own: Xvfb picks a free display
# number itself (-displayfd), so that any number of these can start side by
# side without two taking the same one. The display goes with the command;
# the command's status is this script's.
#   own-display.sh COMMAND [ARGUMENT ...]
set -uo pipefail
told=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$told" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$told"' EXIT
for _ in $(seq 200); do
  [ -s "$told" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "own-display.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$told" ] || { echo "own-display.sh: Xvfb named no display in 10 s" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$told")" "$@"
