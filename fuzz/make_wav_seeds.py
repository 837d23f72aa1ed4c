import os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
def chunk(magic, body): return magic + struct.pack("<I", len(body)) + body
def wav(channels, rate, bits, data, before_fmt=b"", before_data=b""):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + before_fmt + chunk(b"fmt ", fmt) + before_data + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body
def adpcm(encoding, channels, block, per_block, extra, blocks):
    fmt = struct.pack("<HHIIHH", encoding, channels, 22050, 22050 * block // per_block, block, 4) + extra
    return b"RIFF" + struct.pack("<I", 0) + b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", blocks)
ramp = bytes(i * 7 & 255 for i in range(400))
coefs = struct.pack("<14h", 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232)
ima_block = b"\x10\0\x05\0\xf0\xff\x30\0" + ramp[:56]  # two channels: sample, index, 0
ms_block = b"\x01\x20\0\x40\0\xc0\xff" + ramp[100:157]  # predictor, delta, two samples
seeds = {"ima_stereo": adpcm(0x11, 2, 64, 57, struct.pack("<HH", 2, 57), ima_block * 3),
         "ms_mono": adpcm(2, 1, 64, 116, struct.pack("<HHH", 32, 116, 7) + coefs, ms_block * 3),"u8_mono_11025": wav(1, 11025, 8, ramp),
         "s16_stereo_44100_list": wav(2, 44100, 16, ramp, before_fmt=chunk(b"LIST", b"INFOname")),
         "s16_mono_22050_fact": wav(1, 22050, 16, ramp[:200], before_fmt=chunk(b"fact", b"\x64\0\0\0"),
                                    before_data=chunk(b"junk", b"xyz")),
         "u8_stereo_8000": wav(2, 8000, 8, ramp[:100]),
         "cut": wav(1, 11025, 8, ramp)[:60],
         "bare": ramp[:150], "abc": b"abc", "empty": b"", "riff_wave": b"RIFF\0\0\0\0WAVE"}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
