#!/usr/bin/env bash
# Builds the run-time and runs the bundled demo game (examples/demo), packed
# with its resources into one executable, build/examples/demo/zotdemo.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# A first build leaves out the tests and benchmarks (and what they need);
# a build directory that ./test.sh made keeps them.
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZOT_TESTS=OFF -DZOT_BENCH=OFF >/dev/null
fi
cmake --build build -j"$(nproc)" --target zot32run examples
echo
echo "zotdemo: arrow keys fly and drive, the mouse aims, SPACE or the left button fires,"
echo "ENTER skips a scene; ALT+X or CONTROL+ESCAPE ends the game."
# The game reads its resources from the archive inside the executable and
# writes its high score (hiscore.dat) into the working directory.
cd build/examples/demo
if [ -z "${DISPLAY:-}" ]; then
  # Without a display: SDL's dummy drivers, one minute of frames at full
  # speed, and a short script standing in for the player.
  export ZOT_HEADLESS=1 ZOT_UNPACED=1 ZOT_SPLASH="${ZOT_SPLASH:-0}" ZOT_MAX_FRAMES="${ZOT_MAX_FRAMES:-1800}"
  cat > demo_input.txt <<'SCRIPT'
# frame event: SPACE starts, aim right and fire, ENTER skips, UP drives
15 keydown 32
16 keyup 32
30 motion 300 90
40 keydown 32
300 keyup 32
400 keydown 13
401 keyup 13
420 keydown 273
520 keyup 273
SCRIPT
  export ZOT_INPUT=demo_input.txt
  echo "No display: running headless for $ZOT_MAX_FRAMES frames with a scripted player."
fi
set +e
./zotdemo
status=$?
set -e
echo
if [ -f hiscore.dat ]; then
  echo "High score so far: $(od -An -td4 hiscore.dat | tr -d ' ') (build/examples/demo/hiscore.dat)."
fi
exit $status
