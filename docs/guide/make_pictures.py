#!/usr/bin/env python3
"""Draws the guide's two pictures: ship.png (16 x 16, a small ship on a
fully transparent ground, which zgfx turns into colour 0) and sky.png
(320 x 200, a night sky over a strip of grass). Writes RGBA PNG files with
zlib alone."""
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


SHIP = [
    "................",
    ".......yy.......",
    "......ywwy......",
    "......ywwy......",
    ".....yyccyy.....",
    ".....yccccy.....",
    "....yyccccyy....",
    "...yryccccyry...",
    "..yrryyyyyyrry..",
    "..yrr.yooy.rry..",
    "..yy..oooo..yy..",
    "......o..o......",
    "................",
    "................",
    "................",
    "................",
]
COLOURS = {".": (0, 0, 0, 0), "y": (240, 192, 80, 255), "w": (255, 255, 255, 255), "c": (64, 168, 216, 255),
           "r": (208, 72, 88, 255), "o": (248, 128, 84, 255)}


def sky(x, y):
    if y >= 170:
        return (40, 120, 48, 255) if y < 174 else (24, 72, 32, 255)
    if (x * 7 + y * 13) % 97 == 0:
        return (255, 255, 255, 255)
    return (16, 24, 64 + y // 4, 255)


out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
png(os.path.join(out, "ship.png"), 16, 16, lambda x, y: COLOURS[SHIP[y][x]])
png(os.path.join(out, "sky.png"), 320, 200, sky)
