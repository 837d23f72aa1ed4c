// mixer_sdl.cpp - the part of SDL_mixer 1.2 the run-time uses, for the
// browser build: emscripten's own mixer plays chunks through the browser's
// audio elements and has no per-channel effects, so the rate effect could
// not run there. This one mixes the eight channels on the SDL audio
// callback exactly as SDL_mixer 1.2.12 on SDL 1.2.15 does on the desktop:
// the same WAV reading and format conversion (duplicating rate doubling,
// no slow resampling), the same split of each buffer at the chunk's end
// (the effect sees the same pieces), the same volume scaling and clipping.
// What the desktop's disk audio driver writes, this writes, value for value.
//
// In the browser build the functions carry SDL_mixer's own names and take
// the place of emscripten's (a definition in the program wins over its
// JavaScript library). Elsewhere they are prefixed `web_`, so the tests
// can hold them against the real SDL_mixer in one process; there the
// device is not opened and `web_mix_channels` is called by hand.
//
// Depends on: SDL 1.2 (audio device, audio lock, the RWops of memory the
// run-time hands over), web/mixer_sdl.h.
#include "web/mixer_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

struct Channel {
  Uint8* samples = nullptr;  // next byte of the chunk the mixer reads
  int playing = 0;           // bytes left before the chunk's end
  int looping = 0;           // as SDL_mixer counts: -1 and below loop for ever
  Mix_Chunk* chunk = nullptr;
  int volume = MIX_MAX_VOLUME;
  Mix_EffectFunc_t effect[4] = {};  // registered effects, in order
  void* effect_arg[4] = {};
  int effects = 0;
};

constexpr int CHANNELS = MIX_CHANNELS;
Channel channel[CHANNELS];
bool opened = false;
int device_freq = 0, device_channels = 0;
Uint16 device_format = 0;
char error_text[256] = "";

void set_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(error_text, sizeof error_text, fmt, ap);
  va_end(ap);
}

// ---- reading a WAV file held in memory -------------------------------------------

struct Reader {
  const Uint8* data;
  size_t size, at;
  bool le32(Uint32& v) {
    if (size - at < 4) return false;
    v = Uint32(data[at]) | Uint32(data[at + 1]) << 8 | Uint32(data[at + 2]) << 16 | Uint32(data[at + 3]) << 24;
    at += 4;
    return true;
  }
};

constexpr Uint32 tag(const char (&s)[5]) {
  return Uint32(Uint8(s[0])) | Uint32(Uint8(s[1])) << 8 | Uint32(Uint8(s[2])) << 16 | Uint32(Uint8(s[3])) << 24;
}

struct Chunk {
  Uint32 magic = 0, length = 0;
  const Uint8* data = nullptr;
};

// A chunk whose length runs past the data fails, as SDL's whole-chunk read does.
bool read_chunk(Reader& r, Chunk& c) {
  if (!r.le32(c.magic) || !r.le32(c.length)) return false;
  if (c.length > r.size - r.at) return false;
  c.data = r.data + r.at;
  r.at += c.length;
  return true;
}

struct Wave {
  Uint16 format = 0;  // AUDIO_U8 or AUDIO_S16LSB
  int channels = 0, freq = 0;
  const Uint8* data = nullptr;
  Uint32 len = 0;
};

Uint16 le16(const Uint8* p) { return Uint16(p[0] | p[1] << 8); }

bool load_wave(const Uint8* bytes, size_t size, Wave& w) {
  Reader r{bytes, size, 0};
  Uint32 riff = 0, wavelen = 0, wave = 0;
  if (!r.le32(riff) || !r.le32(wavelen)) return set_error("Unrecognized file type (not WAVE)"), false;
  if (wavelen == tag("WAVE")) {
    wave = wavelen;
    riff = tag("RIFF");
  } else if (!r.le32(wave)) {
    wave = 0;
  }
  if (riff != tag("RIFF") || wave != tag("WAVE")) return set_error("Unrecognized file type (not WAVE)"), false;
  Chunk c;
  do {
    if (!read_chunk(r, c)) return set_error("Error reading from datastream"), false;
  } while (c.magic == tag("fact") || c.magic == tag("LIST"));
  if (c.magic != tag("fmt ") || c.length < 16) return set_error("Complex WAVE files not supported"), false;
  Uint16 encoding = le16(c.data), bits = le16(c.data + 14);
  if (encoding != 1) return set_error("Unknown WAVE data format: 0x%.4x", encoding), false;
  if (bits == 8)
    w.format = AUDIO_U8;
  else if (bits == 16)
    w.format = AUDIO_S16LSB;
  else
    return set_error("Unknown %d-bit PCM data format", bits), false;
  w.channels = Uint8(le16(c.data + 2));
  w.freq = int(Uint32(c.data[4]) | Uint32(c.data[5]) << 8 | Uint32(c.data[6]) << 16 | Uint32(c.data[7]) << 24);
  do {
    if (!read_chunk(r, c)) return set_error("Error reading from datastream"), false;
  } while (c.magic != tag("data"));
  int samplesize = ((w.format & 0xFF) / 8) * w.channels;
  w.data = c.data;
  w.len = c.length & ~Uint32(samplesize - 1);
  return true;
}

// ---- format conversion, filter by filter, in SDL 1.2's order -------------------------

// One conversion step over buf[0..len): each may grow or shrink len.
struct Convert {
  Uint8* buf;
  int len;
  Uint16 format;
};

void to_signed(Convert& c) {
  if ((c.format & 0xFF) == 16) {
    for (int i = 1; i < c.len; i += 2) c.buf[i] ^= 0x80;
  } else {
    for (int i = 0; i < c.len; i++) c.buf[i] ^= 0x80;
  }
  c.format ^= 0x8000;
}

void to_16(Convert& c) {
  for (int i = c.len - 1; i >= 0; i--) {
    c.buf[2 * i + 1] = c.buf[i];
    c.buf[2 * i] = 0;
  }
  c.len *= 2;
  c.format = Uint16((c.format & ~0x0008) | AUDIO_U16LSB);
}

// A frame of `width` bytes written twice (a doubled rate). Like SDL, this
// walks back from the end a frame at a time, byte by byte, even when the
// length is no whole number of frames: the last copies then overlap and
// shift the data, and the mixer plays what they leave.
void repeat_frames(Convert& c, int width) {
  Uint8* src = c.buf + c.len;
  Uint8* dst = c.buf + 2 * c.len;
  for (int i = c.len / width; i; --i) {
    src -= width;
    dst -= 2 * width;
    for (int k = 0; k < 2 * width; k++) dst[k] = src[k % width];
  }
  c.len *= 2;
}

// One channel made two, in 16-bit units read and written whole (SDL's
// order again, which matters where an odd length makes them overlap).
void to_stereo(Convert& c) {
  Uint8* src = c.buf + c.len;
  Uint8* dst = c.buf + 2 * c.len;
  for (int i = c.len / 2; i; --i) {
    src -= 2;
    dst -= 4;
    Uint16 v;
    std::memcpy(&v, src, 2);
    std::memcpy(dst, &v, 2);
    std::memcpy(&v, src, 2);
    std::memcpy(dst + 2, &v, 2);
  }
  c.len *= 2;
}

// Every second frame of `width` bytes kept (a halved rate).
void halve(Convert& c, int width) {
  int n = c.len / (2 * width);
  for (int i = 0; i < n; i++) std::memmove(c.buf + i * width, c.buf + 2 * i * width, size_t(width));
  c.len /= 2;
}

// Two neighbouring samples averaged into one (four channels to two).
void average_pairs(Convert& c) {
  bool wide = (c.format & 0xFF) == 16;
  bool is_signed = (c.format & 0x8000) != 0;
  if (wide) {
    for (int i = 0; i < c.len / 4; i++) {
      const Uint8* s = c.buf + 4 * i;
      int a = is_signed ? int(Sint16(le16(s))) : int(le16(s)), b = is_signed ? int(Sint16(le16(s + 2))) : int(le16(s + 2));
      int v = (a + b) / 2;
      c.buf[2 * i] = Uint8(v & 0xFF);
      c.buf[2 * i + 1] = Uint8((v >> 8) & 0xFF);
    }
  } else {
    for (int i = 0; i < c.len / 2; i++) {
      int a = is_signed ? int(Sint8(c.buf[2 * i])) : c.buf[2 * i];
      int b = is_signed ? int(Sint8(c.buf[2 * i + 1])) : c.buf[2 * i + 1];
      c.buf[i] = Uint8((a + b) / 2);
    }
  }
  c.len /= 2;
}

// Six channels to their first two.
void strip_to_two(Convert& c) {
  int width = (c.format & 0xFF) / 8;
  int frame = 6 * width;
  for (int i = 0; i < c.len / frame; i++) std::memmove(c.buf + i * 2 * width, c.buf + i * frame, size_t(2 * width));
  c.len /= 3;
}

// The conversion SDL 1.2 builds from a WAV's format to the device's
// (16-bit signed little-endian, two channels, `freq`), run on `c`, whose
// buffer holds len * len_mult bytes (`growth` returns len_mult).
struct Plan {
  bool sign = false, widen = false, stereo = false, average = false, strip = false;
  int doublings = 0, halvings = 0, frame = 0;  // frame: bytes per frame at the rate steps
  int len_mult = 1;
  bool possible = true;
};

Plan plan_for(const Wave& w, int freq) {
  Plan p;
  int channels = w.channels, width = (w.format & 0xFF) / 8;
  p.sign = (w.format & 0x8000) != (AUDIO_S16LSB & 0x8000);
  if ((w.format & 0xFF) != 16) p.widen = true, p.len_mult *= 2, width = 2;
  if (channels != 2) {
    if (channels == 1) p.stereo = true, p.len_mult *= 2, channels = 2;
    if (channels == 6) p.strip = true, channels = 2;
    while (channels % 2 == 0 && channels / 2 >= 2) p.average = true, channels /= 2;
  }
  if (w.freq / 100 != freq / 100) {
    if (channels != 1 && channels != 2 && channels != 4 && channels != 6) p.possible = false;
    Uint32 hi = Uint32(std::max(w.freq, freq)), lo = Uint32(std::min(w.freq, freq));
    while ((lo * 2) / 100 <= hi / 100) {
      if (w.freq > freq)
        p.halvings++;
      else
        p.doublings++, p.len_mult *= 2;
      lo *= 2;
    }
  }
  p.frame = width * channels;
  return p;
}

void run_plan(const Plan& p, Convert& c) {
  if (p.sign) to_signed(c);
  if (p.widen) to_16(c);
  if (p.stereo) to_stereo(c);
  if (p.strip) strip_to_two(c);
  if (p.average) average_pairs(c);
  for (int i = 0; i < p.doublings; i++) repeat_frames(c, p.frame);
  for (int i = 0; i < p.halvings; i++) halve(c, p.frame);
}

// ---- mixing -----------------------------------------------------------------------

// SDL_MixAudio for 16-bit signed little-endian data.
void mix_audio(Uint8* dst, const Uint8* src, int len, int volume) {
  if (volume == 0) return;
  for (int i = 0; i + 1 < len; i += 2) {
    Sint16 s = Sint16(src[i + 1] << 8 | src[i]);
    s = Sint16((s * volume) / SDL_MIX_MAXVOLUME);
    int v = s + Sint16(dst[i + 1] << 8 | dst[i]);
    v = std::clamp(v, -32768, 32767);
    dst[i] = Uint8(v & 0xFF);
    dst[i + 1] = Uint8((v >> 8) & 0xFF);
  }
}

// The channel's effects run on a copy of `len` bytes of `snd`; the copy
// (or `snd` itself when the channel has none) is what is mixed.
Uint8 effect_buffer[1 << 16];

const Uint8* do_effects(int ch, const Uint8* snd, int len) {
  Channel& c = channel[ch];
  if (c.effects == 0 || len > int(sizeof effect_buffer)) return snd;
  std::memcpy(effect_buffer, snd, size_t(len));
  for (int i = 0; i < c.effects; i++) c.effect[i](ch, effect_buffer, len, c.effect_arg[i]);
  return effect_buffer;
}

void done_playing(int ch) { channel[ch].effects = 0; }

bool integral(Mix_Chunk* chunk) {
  int frame = ((device_format & 0xFF) == 16 ? 2 : 1) * device_channels;
  while (frame > 0 && chunk->alen % Uint32(frame)) chunk->alen--;
  return chunk->alen != 0;
}

#ifdef __EMSCRIPTEN__
// The RWops the run-time makes of its buffer is emscripten's: an index
// into its list of memory blocks.
EM_JS(int, rw_memory, (int id, int* size), {
  var rw = SDL.rwops[id];
  if (!rw || rw.bytes === undefined) return 0;
  HEAP32[size >> 2] = rw.count;
  return rw.bytes;
});

void audio_callback(void*, Uint8* stream, int len) {
  std::memset(stream, 0, size_t(len));  // as SDL 1.2's audio thread does
  WEB_MIX(mix_channels)(stream, len);
  // The page can keep what is heard: window.zotAudio, when it is an array.
  EM_ASM({
    if (Array.isArray(window['zotAudio'])) window['zotAudio'].push(HEAP16.slice($0 >> 1, ($0 + $1) >> 1));
  }, stream, len);
}
#endif

}  // namespace

extern "C" {

#ifdef __EMSCRIPTEN__
void SDL_SetError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(error_text, sizeof error_text, fmt, ap);
  va_end(ap);
}
const char* SDL_GetError(void) { return error_text; }
#endif

const char* WEB_MIX(error)(void) { return error_text; }

int WEB_MIX(Mix_Init)(int flags) { return flags & 0; }

int WEB_MIX(Mix_OpenAudio)(int frequency, Uint16 format, int channels, int chunksize) {
  if (opened) return 0;
  device_freq = frequency;
  device_format = format;
  device_channels = channels;
#ifdef __EMSCRIPTEN__
  SDL_AudioSpec want{}, got{};
  want.freq = frequency;
  want.format = format;
  want.channels = Uint8(channels);
  want.samples = Uint16(chunksize);
  want.callback = audio_callback;
  if (SDL_OpenAudio(&want, &got) < 0) {
    set_error("No available audio device");
    return -1;
  }
  device_freq = got.freq;
#else
  (void)chunksize;
#endif
  for (Channel& c : channel) c = Channel{};
  opened = true;
#ifdef __EMSCRIPTEN__
  SDL_PauseAudio(0);
#endif
  return 0;
}

void WEB_MIX(Mix_CloseAudio)(void) {
  opened = false;
  for (Channel& c : channel) c = Channel{};
}

// The mixer keeps its eight channels: any request answers how many there are.
int WEB_MIX(Mix_AllocateChannels)(int /*numchans*/) { return opened ? CHANNELS : 0; }

Mix_Chunk* WEB_MIX(Mix_LoadWAV_RW)(SDL_RWops* src, int freesrc) {
  const Uint8* bytes = nullptr;
  size_t size = 0;
#ifdef __EMSCRIPTEN__
  int id = int(reinterpret_cast<intptr_t>(src)), n = 0;
  bytes = reinterpret_cast<const Uint8*>(intptr_t(rw_memory(id, &n)));
  size = size_t(std::max(n, 0));
  if (freesrc) SDL_FreeRW(src);
#else
  // The tests hand over the bytes themselves, through web_mix_bytes.
  (void)freesrc;
  const WebBytes* b = reinterpret_cast<const WebBytes*>(src);
  if (b) bytes = b->data, size = b->size;
#endif
  if (!opened) return set_error("Audio device hasn't been opened"), nullptr;
  if (!bytes) return set_error("Mix_LoadWAV_RW with NULL src"), nullptr;
  Wave w;
  if (size >= 4 && std::memcmp(bytes, "RIFF", 4) != 0 && std::memcmp(bytes, "WAVE", 4) != 0)
    return set_error("Unrecognized sound file type"), nullptr;
  if (!load_wave(bytes, size, w)) return nullptr;
  auto* chunk = static_cast<Mix_Chunk*>(std::calloc(1, sizeof(Mix_Chunk)));
  if (!chunk) return set_error("Out of memory"), nullptr;
  if (w.format == device_format && w.channels == device_channels && w.freq == device_freq) {
    chunk->abuf = static_cast<Uint8*>(std::malloc(std::max<Uint32>(w.len, 1)));
    if (chunk->abuf) std::memcpy(chunk->abuf, w.data, w.len);
    chunk->alen = w.len;
  } else {
    Plan p = plan_for(w, device_freq);
    if (!p.possible) return std::free(chunk), nullptr;
    int samplesize = ((w.format & 0xFF) / 8) * w.channels;
    int len = int(w.len & ~Uint32(samplesize - 1));
    size_t room = size_t(len) * size_t(p.len_mult);
    chunk->abuf = static_cast<Uint8*>(std::calloc(std::max<size_t>(room, w.len) + 1, 1));
    if (chunk->abuf) {
      std::memcpy(chunk->abuf, w.data, w.len);
      Convert c{chunk->abuf, len, w.format};
      run_plan(p, c);
      chunk->alen = Uint32(c.len);
    }
  }
  if (!chunk->abuf) return std::free(chunk), set_error("Out of memory"), nullptr;
  chunk->allocated = 1;
  chunk->volume = MIX_MAX_VOLUME;
  return chunk;
}

void WEB_MIX(Mix_FreeChunk)(Mix_Chunk* chunk) {
  if (!chunk) return;
  SDL_LockAudio();
  for (Channel& c : channel)
    if (c.chunk == chunk) c.playing = c.looping = 0;
  SDL_UnlockAudio();
  if (chunk->allocated) std::free(chunk->abuf);
  std::free(chunk);
}

int WEB_MIX(Mix_Playing)(int which) {
  if (which == -1) {
    int n = 0;
    for (const Channel& c : channel) n += c.playing > 0 || c.looping > 0;
    return n;
  }
  if (which < 0 || which >= CHANNELS) return 0;
  return channel[which].playing > 0 || channel[which].looping > 0;
}

int WEB_MIX(Mix_PlayChannelTimed)(int which, Mix_Chunk* chunk, int loops, int /*ticks*/) {
  if (!chunk) return set_error("Tried to play a NULL chunk"), -1;
  if (!integral(chunk)) return set_error("Tried to play a chunk with a bad frame"), -1;
  SDL_LockAudio();
  if (which == -1) {
    int i = 0;
    while (i < CHANNELS && channel[i].playing > 0) i++;
    if (i == CHANNELS) set_error("No free channels available");
    which = i == CHANNELS ? -1 : i;
  }
  if (which >= 0 && which < CHANNELS) {
    Channel& c = channel[which];
    if (WEB_MIX(Mix_Playing)(which)) done_playing(which);
    c.samples = chunk->abuf;
    c.playing = int(chunk->alen);
    c.looping = loops;
    c.chunk = chunk;
  }
  SDL_UnlockAudio();
  return which;
}

int WEB_MIX(Mix_HaltChannel)(int which) {
  if (which == -1) {
    for (int i = 0; i < CHANNELS; i++) WEB_MIX(Mix_HaltChannel)(i);
  } else if (which >= 0 && which < CHANNELS) {
    SDL_LockAudio();
    if (channel[which].playing) {
      done_playing(which);
      channel[which].playing = channel[which].looping = 0;
    }
    SDL_UnlockAudio();
  }
  return 0;
}

int WEB_MIX(Mix_Volume)(int which, int volume) {
  if (which == -1) {
    int sum = 0;
    for (int i = 0; i < CHANNELS; i++) sum += WEB_MIX(Mix_Volume)(i, volume);
    return sum / CHANNELS;
  }
  if (which < 0 || which >= CHANNELS) return 0;
  int previous = channel[which].volume;
  if (volume >= 0) channel[which].volume = std::min(volume, SDL_MIX_MAXVOLUME);
  return previous;
}

int WEB_MIX(Mix_RegisterEffect)(int chan, Mix_EffectFunc_t f, Mix_EffectDone_t /*d*/, void* arg) {
  if (chan < 0 || chan >= CHANNELS) return set_error("Invalid channel number"), 0;
  if (!f) return set_error("NULL effect callback"), 0;
  Channel& c = channel[chan];
  if (c.effects == int(std::size(c.effect))) return set_error("Out of memory"), 0;
  SDL_LockAudio();
  c.effect[c.effects] = f;
  c.effect_arg[c.effects] = arg;
  c.effects++;
  SDL_UnlockAudio();
  return 1;
}

// SDL_mixer's mix_channels: the stream arrives silent.
void WEB_MIX(mix_channels)(Uint8* stream, int len) {
  for (int i = 0; i < CHANNELS; i++) {
    Channel& c = channel[i];
    if (c.playing <= 0) continue;
    int index = 0, volume = SDL_MIX_MAXVOLUME;
    while (c.playing > 0 && index < len) {
      volume = (c.volume * c.chunk->volume) / MIX_MAX_VOLUME;
      int mixable = std::min(c.playing, len - index);
      mix_audio(stream + index, do_effects(i, c.samples, mixable), mixable, volume);
      c.samples += mixable;
      c.playing -= mixable;
      index += mixable;
      if (!c.playing && !c.looping) done_playing(i);
    }
    while (c.looping && index < len) {
      int piece = std::min(len - index, int(c.chunk->alen));
      mix_audio(stream + index, do_effects(i, c.chunk->abuf, piece), piece, volume);
      --c.looping;
      c.samples = c.chunk->abuf + piece;
      c.playing = int(c.chunk->alen) - piece;
      index += piece;
    }
    if (!c.playing && c.looping) {
      --c.looping;
      c.samples = c.chunk->abuf;
      c.playing = int(c.chunk->alen);
    }
  }
}

}  // extern "C"
