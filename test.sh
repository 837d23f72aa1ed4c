#!/usr/bin/env bash
# Builds everything and runs every test: the ordinary build, the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and a short
# fuzzing run of the program-image loader. The benchmarks are built, not run.
set -euo pipefail
cd "$(dirname "$0")"
ZOT_WITH_WEB=1 scripts/setup.sh --tests
jobs=$(nproc)
export ZOT_HEADLESS=1

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZOT_TESTS=ON -DZOT_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" | tee build/ctest.log

echo "== sanitizers (ASan + UBSan)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZOT_SANITIZE=ON -DZOT_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" | tee build-sanitize/ctest.log

echo "== fuzzing (${ZOT_FUZZ_SECONDS:-15} s per target)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOT_FUZZ=ON \
  -DZOT_BENCH=OFF >/dev/null
# target:seed directory, from the list fuzz/CMakeLists.txt builds
fuzzers=()
while read -r name seeds _; do
  [[ -z $name || $name == \#* ]] && continue
  fuzzers+=("$name:$seeds")
done <fuzz/targets.txt
cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]%%:*}"
for entry in "${fuzzers[@]}"; do
  f=${entry%%:*}
  mkdir -p "build-fuzz/corpus/$f"
  echo "-- $f"
  log="build-fuzz/$f.log"
  # A crash leaves its input as build-fuzz/$f-crash-...; a sanitizer report
  # in the log fails the run even if the target went on.
  if ! "build-fuzz/fuzz/$f" -max_total_time="${ZOT_FUZZ_SECONDS:-15}" -rss_limit_mb=4096 \
      -artifact_prefix="build-fuzz/$f-" "build-fuzz/corpus/$f" "build-fuzz/${entry#*:}" >"$log" 2>&1 ||
    grep -q -e 'runtime error:' -e 'ERROR: AddressSanitizer' -e 'SUMMARY: UndefinedBehaviorSanitizer' \
      -e 'ERROR: LeakSanitizer' "$log"; then
    tail -n 60 "$log"
    exit 1
  fi
  tail -n 1 "$log"
done

# One summary line for both test runs.
count() { sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$1"; }
read -r total1 failed1 < <(count build/ctest.log)
read -r total2 failed2 < <(count build-sanitize/ctest.log)
echo
echo "tests: $((total1 + total2 - failed1 - failed2)) passed, $((failed1 + failed2)) failed"
