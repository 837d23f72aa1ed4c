// pcm.cpp - bare PCM data wrapped into a WAV image; the WAV test.
//
// Depends on: core/messages.h (the failure messages).
#include "sound/pcm.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/messages.h"

namespace {

bool write_all(const void* p, size_t n, FILE* f) { return std::fwrite(p, 1, n, f) == n; }

}  // namespace

int _IsWAV(FILE* f) {
  if (!f) return 0;
  uint8_t head[12] = {};
  std::rewind(f);
  size_t got = std::fread(head, 1, sizeof head, f);
  std::rewind(f);
  return got == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

int SaveWAV(const uint8_t* data, size_t n, FILE* f) {
  uint8_t len[4], format[WAV_FORMAT_LEN];
  // Only the numbers are checked: a stream that refuses a magic word
  // refuses the number after it as well.
  write_all("RIFF", 4, f);
  put_le32(len, uint32_t(n + 36));
  if (!write_all(len, 4, f)) return 0;
  write_all("WAVE", 4, f);
  write_all("fmt ", 4, f);
  put_le32(format, 16);
  put_le16(format + 4, 1);  // uncompressed
  put_le16(format + 6, 1);  // one channel
  put_le32(format + 8, PCM_RATE);
  put_le32(format + 12, PCM_RATE);  // bytes per second
  put_le16(format + 16, 1);         // bytes per sample frame
  put_le16(format + 18, 8);         // bits per sample
  if (!write_all(format, sizeof format, f)) return 0;
  write_all("data", 4, f);
  put_le32(len, uint32_t(n));
  if (!write_all(len, 4, f)) return 0;
  return write_all(data, n, f) ? 1 : 0;
}

PcmStatus pcm2wav(FILE* in, size_t size, FILE* out, size_t /*room*/) {
  if (_IsWAV(in)) return PCM_IS_WAV;
  std::unique_ptr<uint8_t, FreeDeleter> buf(static_cast<uint8_t*>(std::malloc(size ? size : 1)));
  if (!buf) {
    std::fputs(msg::pcm_no_memory, stdout);
    return PCM_NO_MEMORY;
  }
  size_t got = in ? std::fread(buf.get(), 1, size, in) : 0;
  if (got < size) {
    std::printf(msg::pcm_short_read, got, size);
    return PCM_SHORT_READ;
  }
  if (!SaveWAV(buf.get(), size, out)) {
    std::fputs(msg::pcm_write_failed, stdout);
    return PCM_WRITE_FAILED;
  }
  return PCM_CONVERTED;
}
