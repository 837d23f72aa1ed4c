#!/usr/bin/env bash
# Builds the run-time for the browser with Debian's emscripten:
#   web/build.sh [OUT_DIR]      (default: build/web)
# writes OUT_DIR/zot32run.js, zot32run.wasm and index.html, which
# `zpack --web` copies beside a game. zlib and minizip are compiled from
# Debian's zlib source package (web/fetch_sources.sh), the sound mixer is
# web/mixer_sdl.cpp in place of SDL_mixer. Objects are kept in
# OUT_DIR/obj and rebuilt when their source is newer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/web}" && cd "${1:-$root/build/web}" && pwd)
jobs=${ZOT_WEB_JOBS:-8}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's optimiser needs node-acorn
command -v emcc >/dev/null || { echo "web/build.sh: emcc not found (apt-get install emscripten node-acorn)" >&2; exit 2; }

# Tests started side by side share one build: one at a time.
exec 9>"$out/.build.lock"
flock 9
"$root/web/fetch_sources.sh" "$out/src" || exit 3
zdir=$(ls -d "$out"/src/zlib-*/ | head -1)
mkdir -p "$out/obj"

flags=(-O2 -Wall -Wextra)
[ "${ZOT_WEB_DEBUG:-0}" = 1 ] && flags+=(-sASSERTIONS=1 -g)  # checks and names in the browser
# The versions --version names, as the desktop build's CMake gives them.
version=$(sed -n 's/^project(zot32run VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
zversion=$(basename "$zdir" | sed 's/^zlib-//; s/\.dfsg.*//')
cxxflags=(-std=c++20 "-I$root" "-I$zdir" "-I$zdir/contrib/minizip" "-DZOT_VERSION=\"$version\""
          "-DZOT_MINIZIP_VERSION=\"$zversion\"")
cflags=("-I$zdir" -DNOCRYPT -DNOUNCRYPT -Wno-deprecated-non-prototype)

sources=()
for f in "$zdir"/{adler32,crc32,inffast,inflate,inftrees,zutil,uncompr,deflate,trees,compress}.c \
         "$zdir"/contrib/minizip/{unzip,ioapi}.c; do
  sources+=("$f")
done
for d in core graphics render collision sound input plugins files math; do
  for f in "$root/$d"/*.cpp; do sources+=("$f"); done
done
sources+=("$root/web/mixer_sdl.cpp" "$root/web/platform.cpp")

# A header newer than the last build makes every object again.
stamp="$out/obj/.built"
if [ -e "$stamp" ] && [ -n "$(find "$root"/{core,graphics,render,collision,sound,input,plugins,files,math,web} \
      -name '*.h' -newer "$stamp" -print -quit)" ]; then
  rm -f "$out"/obj/*.o
fi

# One object per source, named after its path.
compile() {
  src=$1 obj=$2; shift 2
  if [ ! -e "$obj" ] || [ "$src" -nt "$obj" ]; then
    case $src in
      *.c) emcc "${flags[@]}" "${cflags[@]}" -w -c "$src" -o "$obj" ;;
      *) em++ "${flags[@]}" "${cxxflags[@]}" -c "$src" -o "$obj" ;;
    esac
  fi
}
export -f compile
export root out
objs=()
list=$(mktemp)
for s in "${sources[@]}"; do
  o="$out/obj/$(echo "${s#"$root"/}" | sed 's|^.*/src/zlib-[^/]*/|zlib/|; s|/|_|g').o"
  objs+=("$o")
  printf '%s\0%s\0' "$s" "$o" >> "$list"
done
flags_s=$(printf '%q ' "${flags[@]}"); cxx_s=$(printf '%q ' "${cxxflags[@]}"); c_s=$(printf '%q ' "${cflags[@]}")
xargs -0 -n2 -P"$jobs" bash -c "flags=($flags_s); cxxflags=($cxx_s); cflags=($c_s); compile \"\$0\" \"\$1\"" < "$list"
rm -f "$list"

relink=0
[ -e "$out/zot32run.wasm" ] || relink=1
for o in "${objs[@]}"; do [ "$o" -nt "$out/zot32run.wasm" ] && relink=1 && break; done
[ "$root/web/build.sh" -nt "$out/zot32run.wasm" ] && relink=1
[ $relink = 1 ] && em++ "${flags[@]}" -o "$out/zot32run.js" "${objs[@]}" \
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IMPORTS=web_yield -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=67108864 \
  -sEXIT_RUNTIME -sFORCE_FILESYSTEM -lidbfs.js \
  -sEXPORTED_RUNTIME_METHODS=FS,ENV,addRunDependency,removeRunDependency \
  -sENVIRONMENT=web
cp "$root/web/index.html" "$out/index.html"
touch "$stamp"
echo "web/build.sh: wrote $out/zot32run.js, zot32run.wasm, index.html"
