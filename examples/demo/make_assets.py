#!/usr/bin/env python3
"""Draws every picture, the font grid and the sound effects of the demo game.

    make_assets.py OUT_DIR

Writes into OUT_DIR: palette.png (the game's 256 colours, one pixel each),
one palette PNG per graphic (all of them in that palette, so zgfx keeps
their colour indices), font.png (a 16 x 16 grid of 8 x 8 glyph cells),
laser.wav, boom.wav, pickup.wav (8-bit mono, 11025 Hz) and hiscore.dat
(the high score a first run starts from: one cell holding 0).

Standard library only. Everything is computed here, nothing is read, and
the same script gives the same bytes every time (a fixed random generator).
"""
import math
import os
import struct
import sys
import wave
import zlib

# ---- the palette ---------------------------------------------------------------------
# 6-bit components, as the game's palette holds them. Ramps of 16 shades,
# dark to bright; colour 0 is black and is the transparent colour.
GREY, SKY, GREEN, EARTH, RED, GOLD, CYAN, PURPLE = 0, 16, 32, 48, 64, 80, 96, 112


def ramp(r, g, b):
    out = []
    for i in range(16):
        t = i / 15
        k = 0.18 + 0.82 * min(1.0, t * 1.25)  # the last shades lighten towards white
        w = max(0.0, t - 0.8) * 2.5
        out.append(tuple(min(63, int(c * k + (63 - c * k) * w * 0.6)) for c in (r, g, b)))
    return out


PALETTE = [(0, 0, 0)] + [(v * 4 + 3, v * 4 + 3, v * 4 + 3) for v in range(15)]
for rgb in [(20, 36, 63), (20, 58, 16), (50, 32, 14), (63, 14, 10), (63, 52, 8), (10, 60, 60),
            (48, 16, 60)]:
    PALETTE += ramp(*rgb)
# A colour cube fills the upper half, so that the transparency table finds
# close mixes of any two colours.
for r in range(4):
    for g in range(4):
        for b in range(8):
            PALETTE.append((r * 21, g * 21, b * 9))
assert len(PALETTE) == 256


# ---- PNG ----------------------------------------------------------------------------
def png(path, w, h, px):
    """An 8-bit palette PNG of the index rows `px` (h lists of w), colour 0 transparent."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes(row) for row in px)
    plte = bytes(min(255, c * 4) for rgb in PALETTE for c in rgb)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0)) +
            chunk(b"PLTE", plte) + chunk(b"tRNS", b"\x00") + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def canvas(w, h, c=0):
    return [[c] * w for _ in range(h)]


class Rng:
    """A small linear congruential generator: the same pictures every run."""
    def __init__(self, seed):
        self.s = seed

    def next(self, n):
        self.s = (self.s * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.s >> 8) % n


def disc(px, cx, cy, r, base, shade=True):
    for y in range(len(px)):
        for x in range(len(px[0])):
            d = math.hypot(x - cx, y - cy)
            if d <= r:
                # lit from the top left
                lit = 1 - math.hypot(x - cx + r * 0.4, y - cy + r * 0.4) / (2 * r) if shade else 0.6
                px[y][x] = base + max(1, min(15, int(lit * 16)))


# ---- sprites ------------------------------------------------------------------------
def ship():
    # Points to the right (angle 0); the fin at the top makes it lopsided, so
    # a mirrored copy is easy to tell apart.
    w, h = 32, 20
    px = canvas(w, h)
    for y in range(h):
        for x in range(w):
            dy = abs(y - 12)
            if x < 28 and dy <= (28 - x) * 7 // 28 and x >= 2:
                px[y][x] = GREY + 8 + (4 if y < 12 else 0) - x // 10
            if 6 <= x <= 14 and 1 <= y <= 11 - (x - 6) // 2:
                px[y][x] = RED + 9 + (y < 5) * 3
            if 14 <= x <= 20 and 9 <= y <= 12:
                px[y][x] = CYAN + 12
            if x < 3 and 9 <= y <= 15:
                px[y][x] = GOLD + 10 + x
    return w, h, px


def enemy():
    w, h = 24, 24
    px = canvas(w, h)
    disc(px, 11.5, 11.5, 11, PURPLE)
    disc(px, 11.5, 9.5, 4, CYAN, shade=False)
    for x in range(4, 20, 4):
        px[16][x] = GOLD + 14
        px[16][x + 1] = GOLD + 14
    return w, h, px


def bullet():
    px = canvas(6, 6)
    disc(px, 2.5, 2.5, 2.8, GOLD)
    return 6, 6, px


def explosion():
    w = h = 32
    px = canvas(w, h)
    rng = Rng(7)
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - 15.5, y - 15.5)
            a = math.atan2(y - 15.5, x - 15.5)
            edge = 11 + 4 * math.sin(a * 7)
            if d < edge:
                px[y][x] = (GOLD if d < edge * 0.55 else RED) + 15 - int(d * 10 / edge)
            elif d < 15.5 and rng.next(5) == 0:
                px[y][x] = RED + 6 + rng.next(8)
    return w, h, px


def crosshair():
    w = h = 15
    px = canvas(w, h)
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - 7, y - 7)
            if 5.5 <= d <= 6.6:
                px[y][x] = GREY + 14
            if (x == 7 or y == 7) and not 2 <= d <= 4:
                px[y][x] = RED + 14
    return w, h, px


def tree():
    w, h = 24, 48
    px = canvas(w, h)
    for y in range(36, 48):
        for x in range(10, 14):
            px[y][x] = EARTH + 6 + (x == 10) * 3
    for y in range(0, 38):
        half = (y % 12 + 4) * 11 // 16 + y // 6
        for x in range(12 - half, 12 + half):
            if 0 <= x < w:
                px[y][x] = GREEN + 5 + (x < 12) * 4 + (y % 12 < 2) * 3
    return w, h, px


def post():
    w, h = 8, 40
    px = canvas(w, h)
    for y in range(h):
        for x in range(1, 7):
            px[y][x] = (RED + 10 if (y // 5) % 2 else GREY + 14) - (x > 4) * 3
    for x in range(8):
        px[0][x] = px[1][x] = GOLD + 13
    return w, h, px


def gem():
    w = h = 48
    px = canvas(w, h)
    for y in range(h):
        for x in range(w):
            d = abs(x - 23.5) + abs(y - 23.5)
            if d < 23:
                px[y][x] = CYAN + 4 + int((23 - d) / 2) % 12
    return w, h, px


# ---- backgrounds ----------------------------------------------------------------------
def title_back():
    w, h = 320, 200
    px = canvas(w, h)
    for y in range(h):
        for x in range(w):
            c = PURPLE + 1 + y * 6 // h
            if (x + y // 2) % 32 == 0 or y % 25 == 0:
                c += 3
            px[y][x] = c
    return w, h, px


def sky():
    # Repeats every 320 columns: a gradient, stars and a far mountain range.
    w, h = 320, 200
    px = canvas(w, h)
    rng = Rng(99)
    for y in range(h):
        for x in range(w):
            px[y][x] = SKY + 1 + y * 9 // h
    for _ in range(120):
        x, y = rng.next(w), rng.next(120)
        px[y][x] = GREY + 10 + rng.next(6)
    for x in range(w):
        top = 130 + int(18 * math.sin(x * 2 * math.pi / 160) + 9 * math.sin(x * 2 * math.pi / 64))
        for y in range(top, h):
            px[y][x] = PURPLE + 3 + (y - top) // 12
    return w, h, px


def terrain():
    # The near plane: hills with grass on top and floating rocks, all else
    # transparent so the sky shows through. Repeats every 640 columns.
    w, h = 640, 200
    px = canvas(w, h)
    for x in range(w):
        top = 165 + int(14 * math.sin(x * 2 * math.pi / 320) + 6 * math.sin(x * 2 * math.pi / 80))
        for y in range(top, h):
            d = y - top
            px[y][x] = GREEN + 13 - d if d < 5 else EARTH + 4 + ((x // 6 + y // 5) % 3) * 2
    rng = Rng(5)
    for i in range(6):
        cx, cy, r = 60 + i * 100 + rng.next(30), 30 + rng.next(60), 10 + rng.next(8)
        for y in range(cy - r, cy + r):
            for x in range(cx - 2 * r, cx + 2 * r):
                if ((x - cx) / 2) ** 2 + (y - cy) ** 2 < r * r and not (x - cx) ** 2 + (y - cy) ** 2 < 16:
                    px[y][x] = EARTH + 3 + (y - cy + r) * 8 // (2 * r) if y > cy - r + 3 else GREEN + 11
    return w, h, px


def floor_map():
    # Fields of several greens crossed by grey roads, with a gold ring in the middle.
    w = h = 256
    px = canvas(w, h)
    for y in range(h):
        for x in range(w):
            c = GREEN + 5 + ((x // 32 + y // 32) % 2) * 3 + ((x // 4 + y // 4) % 2)
            if x % 64 < 6 or y % 64 < 6:
                c = GREY + 6 + ((x + y) // 4) % 2
            if 20 < math.hypot(x - 128, y - 128) < 26:
                c = GOLD + 10
            px[y][x] = c
    return w, h, px


def grass_tile():
    px = canvas(32, 32)
    rng = Rng(3)
    for y in range(32):
        for x in range(32):
            px[y][x] = GREEN + 2 + rng.next(3)
    return 32, 32, px


GRAPHICS = {
    "ship": ship, "enemy": enemy, "bullet": bullet, "explosion": explosion, "crosshair": crosshair,
    "tree": tree, "post": post, "gem": gem, "title": title_back, "sky": sky, "terrain": terrain,
    "floor": floor_map, "grass": grass_tile,
}

# ---- the font -----------------------------------------------------------------------
# 5 x 7 letters, one string of 7 rows per character, '#' = ink.
GLYPHS = {
    "A": ".###.#...##...#######...##...##...#", "B": "####.#...##...#####.#...##...#####.",
    "C": ".###.#...##....#....#....#...#.###.", "D": "####.#...##...##...##...##...#####.",
    "E": "######....#....####.#....#....#####", "F": "######....#....####.#....#....#....",
    "G": ".###.#...##....#.####...##...#.####", "H": "#...##...##...#######...##...##...#",
    "I": ".###...#....#....#....#....#...###.", "J": "..###...#....#....#....##..#..##..",
    "K": "#...##..#.#.#..##...#.#..#..#.#...#", "L": "#....#....#....#....#....#....#####",
    "M": "#...###.###.#.##...##...##...##...#", "N": "#...###..##.#.##..###...##...##...#",
    "O": ".###.#...##...##...##...##...#.###.", "P": "####.#...##...#####.#....#....#....",
    "Q": ".###.#...##...##...##.#.##..#..##.#", "R": "####.#...##...#####.#.#..#..#.#...#",
    "S": ".#####....#.....###.....#....#####.", "T": "#####..#....#....#....#....#....#..",
    "U": "#...##...##...##...##...##...#.###.", "V": "#...##...##...##...##...#.#.#...#..",
    "W": "#...##...##...##.#.##.#.###.###...#", "X": "#...##...#.#.#...#...#.#.#...##...#",
    "Y": "#...##...#.#.#...#....#....#....#..", "Z": "#####....#...#...#...#...#....#####",
    "0": ".###.#...##..###.#.###..##...#.###.", "1": "..#...##....#....#....#....#...###.",
    "2": ".###.#...#....#...#...#...#...#####", "3": ".###.#...#....#..##.....##...#.###.",
    "4": "...#...##..#.#.#..#.#####...#....#.", "5": "######....####.....#....##...#.###.",
    "6": "..##..#...#....####.#...##...#.###.", "7": "#####....#...#...#...#....#....#...",
    "8": ".###.#...##...#.###.#...##...#.###.", "9": ".###.#...##...#.####....#...#..##..",
    "-": "...............###...............", ":": ".......##..##.......##..##........",
    "!": "..#....#....#....#....#.........#..", ".": "..............................##..",
    "'": "..#....#...........................",
}


def font_grid():
    w = h = 128
    px = canvas(w, h)
    for ch, bits in GLYPHS.items():
        bits = bits.ljust(35, ".")
        for code in {ord(ch), ord(ch.lower())}:
            ox, oy = (code % 16) * 8, (code // 16) * 8
            for r in range(7):
                for c in range(5):
                    if bits[r * 5 + c] == "#":
                        px[oy + r + 1][ox + c + 1] = GREY + 3  # shadow, one pixel down and right
            for r in range(7):
                for c in range(5):
                    if bits[r * 5 + c] == "#":
                        px[oy + r][ox + c] = GOLD + 15 - r  # gold, lighter at the top
    return w, h, px


# ---- sounds -------------------------------------------------------------------------
RATE = 11025


def wav(path, samples):
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(1)
        f.setframerate(RATE)
        f.writeframes(bytes(max(0, min(255, int(128 + s * 110))) for s in samples))


def laser():
    n, phase, out = int(RATE * 0.18), 0.0, []
    for i in range(n):
        t = i / n
        phase += (1800 - 1400 * t) / RATE
        out.append((1 if phase % 1 < 0.5 else -1) * (1 - t) * 0.8)
    return out


def boom():
    n, rng, low, out = int(RATE * 0.7), Rng(11), 0.0, []
    for i in range(n):
        low += ((rng.next(2001) - 1000) / 1000 - low) * 0.18  # noise, low-passed
        out.append(low * 2.2 * (1 - i / n) ** 2)
    return out


def pickup():
    n, out = int(RATE * 0.25), []
    for i in range(n):
        f = 660 if i < n // 3 else 880 if i < 2 * n // 3 else 1320
        out.append(math.sin(2 * math.pi * f * i / RATE) * 0.7 * (1 - i / n))
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "palette.png"), 16, 16, [list(range(r * 16, r * 16 + 16)) for r in range(16)])
    for name, draw in GRAPHICS.items():
        png(os.path.join(out, name + ".png"), *draw())
    png(os.path.join(out, "font.png"), *font_grid())
    wav(os.path.join(out, "laser.wav"), laser())
    wav(os.path.join(out, "boom.wav"), boom())
    wav(os.path.join(out, "pickup.wav"), pickup())
    with open(os.path.join(out, "hiscore.dat"), "wb") as f:
        f.write(struct.pack("<i", 0))


if __name__ == "__main__":
    main()
