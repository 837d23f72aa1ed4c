# make_fli_seeds.py - small FLI and FLC files for fuzz_fli: every chunk type
# the player decodes, a prefix frame, a chunk it does not know, an animation
# wider than the screen and one cut short. Usage: make_fli_seeds.py OUTDIR
import os, struct, sys

W, H = 24, 10

def chunk(kind, body):
    return struct.pack("<IH", len(body) + 6, kind) + body

def frame(chunks, kind=0xF1FA):
    body = b"".join(chunks)
    return struct.pack("<IHH", len(body) + 16, kind, len(chunks)) + bytes(8) + body

def animation(magic, w, h, frames):
    head = struct.pack("<IHHHHHH", 0, magic, len(frames), w, h, 8, 3) + bytes(112)
    data = head + b"".join(frames)
    return struct.pack("<I", len(data)) + data[4:]

def palette(shift):
    body = struct.pack("<HBB", 1, 0, 0)
    return body + bytes(((i * 7 + c * 50) % 256) >> shift for i in range(256) for c in range(3))

def picture(w, h, k):
    return [bytes((x // 3 + y + k) % 9 + 16 for x in range(w)) for y in range(h)]

def byte_run(rows):
    out = b""
    for row in rows:
        packets, x = [], 0
        while x < len(row):
            n = 1
            while x + n < len(row) and n < 127 and row[x + n] == row[x]:
                n += 1
            if n >= 3:
                packets.append(struct.pack("<bB", n, row[x]))
            else:
                n = min(len(row) - x, 3)
                packets.append(struct.pack("<b", -n) + row[x:x + n])
            x += n
        out += bytes([len(packets)]) + b"".join(packets)
    return out

def delta_fli(first, rows):
    out = struct.pack("<HH", first, len(rows))
    for row in rows:
        out += bytes([2, 1]) + struct.pack("<b", 3) + row[1:4] + bytes([2]) + struct.pack("<bB", -4, row[8])
    return out

def delta_flc(rows):
    out = struct.pack("<H", len(rows)) + struct.pack("<H", 0x10000 - 2)
    for row in rows:
        out += struct.pack("<HH", 0x8000 | row[0], 2) + bytes([2]) + struct.pack("<b", 2) + row[2:6]
        out += bytes([4]) + struct.pack("<b", -3) + row[10:12]
    return out

def flat(rows):
    return b"".join(rows)

p0, p1 = picture(W, H, 0), picture(W, H, 1)
seeds = {
    "every.flc": animation(0xAF12, W, H, [
        frame([chunk(4, palette(0)), chunk(18, bytes(12)), chunk(15, byte_run(p0))]),
        frame([chunk(7, delta_flc(p1[2:6]))]),
        frame([chunk(12, delta_fli(3, p1[3:7]))]),
        frame([chunk(16, flat(p1))]),
        frame([chunk(13, b"")]),
        frame([chunk(99, b"\x01\x02\x03"), chunk(15, byte_run(p1))], 0xF100),
    ]),
    "every.fli": animation(0xAF11, W, H, [
        frame([chunk(11, palette(2)), chunk(15, byte_run(p0))]),
        frame([chunk(12, delta_fli(1, p1[1:9]))]),
        frame([chunk(16, flat(p0))]),
    ]),
    "wide.flc": animation(0xAF12, 400, 3, [frame([chunk(15, byte_run(picture(400, 3, 2)))])]),
    "cut.flc": animation(0xAF12, W, H, [frame([chunk(15, byte_run(p0))]), frame([chunk(13, b"")])])[:200],
}
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
