// replay.h - recording a play session and playing it back exactly.
//
// --record FILE (ZOT_RECORD, key record) writes every value the host hands
// the game, in the order the game takes it; --replay FILE (ZOT_REPLAY, key
// replay) runs the game with those values in place of the host's. The file
// is text, one record a line, '#' starts a comment:
//
//   zot-replay 1                  the first line: the format and its version
//   splash MS                     the start-up splash time the run had
//   image HASH                    the program image (refused if it differs)
//   audio 0|1                     whether the sound device opened
//   F[.K] EVENT ...               an input event (the ZOT_INPUT lines, below)
//   F[.K] signal N                the run was asked to end by signal N
//   clock MS [N]                  N clock readings (default 1) gave MS
//   channel C                     the channel a sound got (-1: none)
//   file NAME HASH                a file the game opened and its contents
//   end FRAMES STATUS SUM         the frames started, the exit status; SUM covers the lines before
//
// An event line is a ZOT_INPUT line (input/script.h) whose frame may carry
// the pump: "F.K" is the K-th pump (from 0) since frame F started, "F"
// alone is "F.0", the frame's first pump, where ZOT_INPUT queues a frame's
// events. Frame 0 is the time before the first frame (the splash). Mouse
// coordinates are game-screen pixels whatever the window's scale. HASH and
// SUM are 64-bit FNV-1a in hexadecimal. A file without the first line is
// replayed as a ZOT_INPUT script.
//
// Depends on: SDL 1.2 (events), core/scheduler (ticks_source, max_frames),
// core/signals, input/keyboard (tecla_event), input/script (event lines),
// graphics/video (video_scale).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/clock.h"

union SDL_Event;

inline constexpr int REPLAY_VERSION = 1;

// Nonzero while a session is recorded; replaying_session (core/clock.h)
// while one is replayed.
extern bool recording_session;

// Opens the recording or reads the replay the settings name; a replay file
// that cannot be read or has a bad line ends start-up with status 2 and a
// message naming the line. Installs the recorded clock as ticks_source.
void replay_init();
// The program image as read: recorded, or checked (status 2 on a mismatch,
// both hashes shown).
void replay_image(const unsigned char* bytes, size_t n);
// Whether the sound device opened.
void replay_audio(bool open);
// A file the game opened, positioned at its start; left there.
void replay_file(const char* name, FILE* f);
// The channel a sound got from the mixer; the recorded one in a replay.
int replay_channel(int channel);
// Called by the frame start with the frame's ordinal: pumps count from it.
void replay_frame_start(int frame);
// Called by tecla in place of its own loop when replaying: applies the
// events recorded for this pump. Returns false when not replaying.
bool replay_pump();
// Called by tecla for each event taken from SDL's queue while recording.
void replay_record_event(const SDL_Event& event);
// Called by tecla when it meets an end request by signal.
void replay_record_signal(int signal);
// Writes the end record and closes the recording; in a replay, reports an
// exit status other than the recorded one.
void replay_end(int status);

// 64-bit FNV-1a, as the file's hashes.
uint64_t replay_hash(const void* data, size_t n, uint64_t h = 0xcbf29ce484222325ull);
// Parses a replay text; "" or "line N: why". For tests.
std::string replay_parse(std::string_view text);
// Forgets everything (no recording, no replay).
void replay_reset();
