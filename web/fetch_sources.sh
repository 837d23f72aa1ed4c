#!/usr/bin/env bash
# Unpacks Debian's zlib source package (zlib, and minizip in contrib/) into
# DIR for the WebAssembly build: emscripten's own ports would download them
# from elsewhere. As root, a missing deb-src entry for the machine's suite is
# added first (/etc/apt/sources.list.d/zot-src.sources).
set -euo pipefail
dir=${1:?usage: fetch_sources.sh DIR}
mkdir -p "$dir"
if ls "$dir"/zlib-*/contrib/minizip/unzip.c >/dev/null 2>&1; then exit 0; fi

have_src() { apt-get source --print-uris zlib >/dev/null 2>&1; }
if ! have_src; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt has no deb-src entry for zlib; as root this script adds one" >&2
    exit 1
  fi
  . /etc/os-release
  cat > /etc/apt/sources.list.d/zot-src.sources <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${VERSION_CODENAME:-bookworm} ${VERSION_CODENAME:-bookworm}-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -qq
fi
cd "$dir"
apt-get source -qq zlib >/dev/null
