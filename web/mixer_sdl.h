// mixer_sdl.h - SDL_mixer 1.2's chunk and channel functions, mixed on the
// SDL audio callback (web/mixer_sdl.cpp), for the browser build.
//
// In the browser build the functions are SDL_mixer's own names; in a
// desktop build they are prefixed `web_` and the device is not opened, so
// the tests can run both mixers side by side.
//
// Depends on: SDL_mixer.h (the types only).
#pragma once

#include <SDL_mixer.h>

#include <cstddef>
#include <cstdint>

#ifdef __EMSCRIPTEN__
#define WEB_MIX(name) name
#else
#define WEB_MIX(name) web_##name
#endif

// Outside the browser a "RWops" handed to web_Mix_LoadWAV_RW is one of these.
struct WebBytes {
  const uint8_t* data;
  size_t size;
};

extern "C" {
const char* WEB_MIX(error)(void);
#ifndef __EMSCRIPTEN__
int web_Mix_Init(int flags);
int web_Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize);
void web_Mix_CloseAudio(void);
int web_Mix_AllocateChannels(int numchans);
Mix_Chunk* web_Mix_LoadWAV_RW(SDL_RWops* src, int freesrc);
void web_Mix_FreeChunk(Mix_Chunk* chunk);
int web_Mix_Playing(int which);
int web_Mix_PlayChannelTimed(int which, Mix_Chunk* chunk, int loops, int ticks);
int web_Mix_HaltChannel(int which);
int web_Mix_Volume(int which, int volume);
int web_Mix_RegisterEffect(int chan, Mix_EffectFunc_t f, Mix_EffectDone_t d, void* arg);
#endif
// Mixes every playing channel into `len` bytes of silent `stream`.
void WEB_MIX(mix_channels)(Uint8* stream, int len);
}
