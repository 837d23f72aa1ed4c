// recorder.h - the capture keys of the dump: CTRL+ALT+P saves a screenshot,
// CTRL+ALT+S one as shown (PNG, graphics/screenshot.h),
// CTRL+ALT+0 and CTRL+ALT+9 start and stop the frame recorder, which saves
// about twelve pictures a second of play as out/out%05d.bmp below the
// working directory.
//
// Depends on: SDL 1.2 (saving BMP files), the screen surface (video.h),
// screenshots (pcx.h), key states and the event pump (input/keyboard.h),
// scripted input's waits (input/script.h), the shift_flags and fps cells.
#pragma once

#include <cstdint>

// Where recorded frames go, relative to the working directory; it is not
// created, and a frame that cannot be written there is lost without a word.
inline constexpr char RECORD_PATTERN[] = "out/out%05d.bmp";
// Recorded frames are numbered by the dump while recording; those outside
// this range are not saved, and one past the last ends the run.
inline constexpr int RECORD_FIRST = 6, RECORD_LAST = 29999, RECORD_END = 30001;
// About this many pictures per second of the measured frame rate.
inline constexpr int RECORD_PER_SECOND = 12;

// 1 while recording.
extern int recording;
// Dumps made while recording; a new recording goes on from here.
extern int framecount;

// Both back to 0 (tests, a new image).
void recorder_reset();
// The first step of every dump, with the frame about to be shown.
void capture_step(const uint8_t* buffer);
// One dump while recording: counts it and, every interval, saves the
// surface (which still shows the frame before); past the limit it asks
// the run to end.
void recorder_step();
// Dumps between two saved frames at a measured rate of `fps`; 1 (every
// dump) below RECORD_PER_SECOND.
int record_interval(int fps);
