// sound_builtins.h - the sound built-ins: load_pcm, unload_pcm, sound,
// stop_sound, change_sound and set_volume.
//
// Depends on: core (pila, sp, mem, errors, messages), files/lookup.h
// (open_file), sound/mixer.h.
#pragma once

void load_pcm();      // 37: file name, loop -> sound code or -1
void unload_pcm();    // 38: sound code -> the code
void _sound();        // 39: sound code, volume, rate -> channel or -1
void stop_sound();    // 40: channel -> the channel
void change_sound();  // 41: channel, volume, rate -> the channel
void set_volume();    // 77: -> 0
