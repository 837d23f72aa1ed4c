#!/usr/bin/env python3
"""Frame time of the browser build against the desktop build, on the scene
benchmark's game (bench/scene_bench.cpp: N processes with 32 x 32 sprites
at random places and depths on a 640 x 480 screen), frames unpaced.

    bench/web_scene.py BUILD_DIR [N]

needs BUILD_DIR/zot32run, BUILD_DIR/tools/zasm, BUILD_DIR/tools/zpack and the
browser build in BUILD_DIR/web (web/build.sh). Each side runs 100 and 600
frames; the difference over 500 frames is the time per frame, so start-up
cancels out. Prints one line per build.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def sprite_fpg():
    b = bytearray(b"fpg\x1a\x0d\x0a\x00\x01")
    b += bytes((i * 7) % 64 for i in range(768)) + bytes(576)
    b += struct.pack("<ii", 1, 64 + 32 * 32) + b"sprite".ljust(44) + struct.pack("<iii", 32, 32, 0)
    b += bytes(0 if x + y < 6 else 1 + (x * 3 + y * 5) % 250 for y in range(32) for x in range(32))
    return bytes(b)


def scene_source(n):
    spawn = "more:\n  SPAWN spr\n  POP\n  PUSH k\n  ADDID\n  PREINC\n  PUSH %d\n  LT\n  JFALSE idle\n  JUMP more\n" % n
    place = "".join("  PUSH %s\n  ADDID\n  PUSH %d\n  PUSH %d\n  BUILTIN rand\n  ASSIGN\n  POP\n" % c
                    for c in (("x", 0, 639), ("y", 0, 479), ("z", -1000, 1000)))
    return (".template size = 100\ntext fpgname \"sprite.fpg\"\nglobal fpgfile = 0\nprocess main()\n  private k\n"
            "  PUSH 640480\n  BUILTIN set_mode\n  POP\n  PUSH fpgfile\n  PUSH fpgname\n  BUILTIN load_fpg\n  ASSIGN\n"
            "  POP\n" + spawn + "idle:\n  FRAME\n  JUMP idle\nprocess spr()\n  PUSH file\n  ADDID\n  PUSH fpgfile\n"
            "  LOAD\n  ASSIGN\n  POP\n  PUSH graphic\n  ADDID\n  PUSH 1\n  ASSIGN\n  POP\n" + place +
            "wait:\n  FRAME\n  JUMP wait\n")


def desktop_ms(build, work, frames):
    env = dict(os.environ, ZOT_HEADLESS="1", ZOT_SPLASH="0", ZOT_UNPACED="1", ZOT_MAX_FRAMES=str(frames))
    t0 = time.monotonic()
    subprocess.run([os.path.join(build, "zot32run"), "scene.prg"], cwd=work, env=env, stdout=subprocess.DEVNULL,
                   check=True)
    return (time.monotonic() - t0) * 1000


def web_ms(page, frames):
    out = os.path.join(page, "page.json")
    subprocess.run([sys.executable, os.path.join(HERE, "..", "tests", "web", "browser.py"), "run", page,
                    "ZOT_SPLASH=0&ZOT_UNPACED=1&quiet=1&ZOT_MAX_FRAMES=%d" % frames, out], check=True)
    return json.load(open(out))["ms"]


def main():
    build = os.path.abspath(sys.argv[1])
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    work = tempfile.mkdtemp(prefix="zot-scene-")
    with open(os.path.join(work, "sprite.fpg"), "wb") as f:
        f.write(sprite_fpg())
    with open(os.path.join(work, "scene.zasm"), "w") as f:
        f.write(scene_source(n))
    subprocess.run([os.path.join(build, "tools", "zasm"), "scene.zasm", "scene.prg"], cwd=work, check=True)
    res = os.path.join(work, "res")
    os.makedirs(res)
    os.rename(os.path.join(work, "sprite.fpg"), os.path.join(res, "sprite.fpg"))
    os.symlink(os.path.join(res, "sprite.fpg"), os.path.join(work, "sprite.fpg"))
    page = os.path.join(work, "page")
    subprocess.run([os.path.join(build, "tools", "zpack"), "--web", page, os.path.join(work, "scene.prg"), res,
                    "--web-runtime", os.path.join(build, "web")], check=True, stdout=subprocess.DEVNULL)
    d = (desktop_ms(build, work, 600) - desktop_ms(build, work, 100)) / 500
    w = (web_ms(page, 600) - web_ms(page, 100)) / 500
    print("scene of %d sprites, 640 x 480, unpaced: desktop %.3f ms per frame" % (n, d))
    print("scene of %d sprites, 640 x 480, unpaced: browser %.3f ms per frame (%.1f times the desktop)" % (n, w, w / d))


if __name__ == "__main__":
    main()
