#!/usr/bin/env bash
# Builds everything and runs every test: the ordinary build, the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and a short
# fuzzing run of the program-image loader. The benchmarks are built, not run.
set -euo pipefail
cd "$(dirname "$0")"
ZOT_WITH_CLANG=1 scripts/setup.sh
jobs=$(nproc)
export ZOT_HEADLESS=1

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== sanitizers (ASan + UBSan)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZOT_SANITIZE=ON -DZOT_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

echo "== fuzzing the image loader (${ZOT_FUZZ_SECONDS:-30} s)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOT_FUZZ=ON \
  -DZOT_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_image
mkdir -p build-fuzz/corpus
build-fuzz/fuzz/fuzz_image -max_total_time="${ZOT_FUZZ_SECONDS:-30}" -rss_limit_mb=4096 \
  build-fuzz/corpus build-fuzz/seeds
