import os, struct, sys, zlib
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
head = lambda kind: kind + b"\x1a\x0d\x0a\x00\x00"
pal = bytes((i * 7 + 3) % 64 for i in range(768)) + bytes(i & 255 for i in range(576))
def entry(code, w, h, pts, name):
    body = b"".join(struct.pack("<HH", *p) for p in pts) + bytes((i * 5) & 255 for i in range(w * h))
    return struct.pack("<ii", code, 64 + len(body)) + name.ljust(44, b"\0") + struct.pack("<iii", w, h, len(pts)) + body
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(w, h, colour_type, rows, extra=b""):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
glyphs = [(0, 0, 0, 0)] * 256
glyphs[65] = (3, 2, 1, 5452)
glyphs[66] = (1, 1, 0, 5458)
seeds = {
    "fpg": head(b"fpg") + pal + entry(1, 3, 2, [(1, 1)], b"one") + entry(7, 2, 2, [(0xFFFF, 0), (1, 1)], b"") + entry(7, 1, 1, [], b"x"),
    "map": head(b"map") + struct.pack("<HHi", 3, 2, 9) + b"door".ljust(32, b"\0") + pal + struct.pack("<H", 1) + struct.pack("<HH", 1, 0) + bytes(range(6)),
    "fnt": head(b"fnt") + pal + bytes(4) + b"".join(struct.pack("<iiii", *g) for g in glyphs) + bytes(range(1, 8)),
    "pal": head(b"pal") + pal,
    "rgba.png": png(3, 2, 6, b"".join(b"\0" + bytes((x * 60 + y * 7) & 255 for x in range(12)) for y in range(2))),
    "palette.png": png(4, 2, 3, b"\0\0\1\2\3\0\3\2\1\0", chunk(b"PLTE", bytes(range(12))) + chunk(b"tRNS", b"\0")),
    "list.txt": b"# made\npalette p.pal\n1=a.png@1,2@-1,0 \"a \\x41 \\\"q\\\"\"\n2=\"b c.png\"@3,4 plain name\n",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
