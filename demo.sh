#!/usr/bin/env bash
# Builds the run-time and runs the bundled demo game (examples/race.zasm).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target zot32run examples
# Without a display the run-time uses SDL's dummy drivers.
if [ -z "${DISPLAY:-}" ]; then export ZOT_HEADLESS=1; fi
set +e
# The game finds its palette beside it, in the working directory.
(cd build/examples && ../zot32run race.prg)
status=$?
set -e
echo
echo "The race is over: runner $status won (the game's exit status)."
