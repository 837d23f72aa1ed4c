import os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
ramps = bytes((i * 7 + c * 21) % 64 for i in range(256) for c in range(3))
seeds = {"pal": b"pal\x1a\x0d\x0a\x00\x00" + ramps + bytes(576),
         "map": b"map\x1a\x0d\x0a\x00\x00" + bytes(40) + ramps[::-1],
         "cut": b"pal\x1a\x0d\x0a\x00\x00" + ramps[:500]}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
