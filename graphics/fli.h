// fli.h - the FLI/FLC player: one animation at a time, read from its file a
// frame per call and decoded into the background, at the top-left corner;
// its palette chunks go straight to the screen surface.
//
// Depends on: SDL 1.2 (the surface's colours), the screen buffers
// (screen.h), the screen surface (video.h), the file lookup (files/lookup.h),
// errors and messages (core).
//
// Every frame is clipped to the animation's own width and height and to the
// background as it is at that frame, so neither a picture larger than the
// screen nor a delta that runs past its frame writes outside it, and a
// resolution change while an animation plays cannot leave the player writing
// into a released buffer.
#pragma once

#include <cstdint>
#include <cstdio>

// File header magics and frame types.
inline constexpr uint16_t FLI_MAGIC = 0xAF11, FLC_MAGIC = 0xAF12;
inline constexpr uint16_t FLI_FRAME = 0xF1FA, FLI_PREFIX = 0xF100;
inline constexpr int FLI_FILE_HEADER = 128, FLI_FRAME_HEADER = 16, FLI_CHUNK_HEADER = 6;

// Chunk types the player decodes.
enum FliChunk : uint16_t {
  CHUNK_COLOR_256 = 4,   // palette packets, components 0..255
  CHUNK_DELTA_FLC = 7,   // word-oriented delta
  CHUNK_COLOR_64 = 11,   // palette packets, components 0..63
  CHUNK_DELTA_FLI = 12,  // byte-oriented delta
  CHUNK_BLACK = 13,      // the frame cleared to 0
  CHUNK_BYTE_RUN = 15,   // run-length full frame
  CHUNK_FLI_COPY = 16,   // the frame's pixels unchanged
  CHUNK_PSTAMP = 18,     // a thumbnail, not shown
};

// Opens the animation at `path` and reads up to its first frame. The number
// of frames, or 0 ("Wrong header") when the file does not open or is not an
// animation. An animation still open is ended first.
int StartFLI(const char* path);
// The same on a stream opened by the caller, which the player then owns and
// closes (a null stream is refused): fuzzing and benchmarks play from
// memory. `name` is what the "Loaded" line shows.
int StartFLI_stream(FILE* stream, const char* name);
// Decodes the next frame into the background: its number from 1, or 0 when
// no animation is open, the last frame has been shown, or the frame's header
// is corrupt.
int Nextframe();
// Closes the file and releases the read buffer; nothing when none is open.
void EndFli();

// Built-ins 43..46.
void start_fli();  // (name, x, y) -> number of frames; x and y are not used
void frame_fli();  // () -> number of the frame shown, 0 at the end
void end_fli();    // () -> 0
void reset_fli();  // () -> 0, nothing else
