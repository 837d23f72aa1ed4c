#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
#   scripts/setup.sh          what building and running the demo needs
#   scripts/setup.sh --tests  also the test oracles, the benchmarks' peers,
#                             clang for the fuzz targets and the packaging tools
# As root it runs apt-get itself; otherwise it prints the command to run.
set -euo pipefail

packages=(cmake g++ make pkg-config libsdl1.2-dev libsdl-mixer1.2-dev zlib1g-dev libminizip-dev libpng-dev
          python3)
if [ "${1:-}" = --tests ] || [ "${ZOT_WITH_CLANG:-0}" = 1 ]; then
  packages+=(libgtest-dev libbenchmark-dev liblua5.4-dev zip python3-pil liballegro4-dev xvfb xdotool imagemagick
             sox espeak-ng ffmpeg libavcodec-dev libavutil-dev clang libclang-rt-14-dev dpkg-dev man-db)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
else
  echo "These packages are needed: ${missing[*]}"
  echo "Install them with:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
