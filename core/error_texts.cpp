// error_texts.cpp - the English of every run-time error message, for the
// line on standard error. The Spanish texts stay where they are defined;
// this table points at them, so it cannot drift from them.
//
// Depends on: the message constants of every subsystem.
#include <cstring>

#include "core/errors.h"
#include "core/messages.h"
#include "graphics/draw.h"
#include "graphics/graphics.h"
#include "render/mode7.h"
#include "render/regions.h"
#include "render/scroll.h"

namespace {

// Finds the English wording for a run-time error from the code page 850 message that the game
// shows. Each row ties a message constant to its English and to a flag that says whether the error
// line should also name a file. english_error walks the rows from the top and returns the first
// match, or a null text when there is none. The table is constant and holds only pointers, so
// looking up an error allocates nothing, which matters when the error is a lack of memory.
struct EnglishRow {
  const char* message;  // the code page 850 text the game's player sees
  const char* english;
  bool names_file;      // the file the last lookup was asked for is named
};

// A new message needs a row here, or english_error finds no English for it. The flag is true in
// rows about finding, reading or starting one particular file, and false where a number, code or
// address is wrong: fpg_not_loaded mentions a file but is raised for a code in use, so no file
// name belongs to it.
constexpr EnglishRow english_rows[] = {
    {msg::bad_process, "access to a process that does not exist", false},
    {msg::bad_key, "key() called with a key code that does not exist", false},
    {msg::bad_button, "joystick button number out of range (0 to 3)", false},
    {msg::bad_address, "access outside the memory image", false},
    {msg::bad_jump, "code run outside the memory image", false},
    {msg::stack_empty, "value taken from the empty stack", false},
    {msg::bad_text, "text outside the memory image", false},
    {msg::save_outside, "save of a block outside the memory image", false},
    {msg::load_outside, "load of a block outside the memory image", false},
    {msg::load_no_open, "file to load not found", true},
    {msg::load_no_read, "file to load cannot be read", true},
    {msg::pal_not_found, "palette file not found", true},
    {msg::pal_invalid, "not a valid palette file", true},
    {msg::pal_table_outside, "palette table outside the memory image", false},
    {msg::bad_mode, "invalid video mode (width 1 to 32767, height 1 to 999)", false},
    {msg::fnt_not_found, "font file not found", true},
    {msg::fnt_invalid, "not a valid font file", true},
    {msg::fnt_too_many, "too many fonts loaded", false},
    {msg::fnt_no_memory, "not enough memory to run the game", false},
    {msg::txt_bad_font, "invalid font identifier", false},
    {msg::txt_bad_centring, "invalid text centring code", false},
    {msg::txt_bad_id, "invalid text identifier", false},
    {msg::txt_too_many, "too many texts on screen", false},
    {msg::fli_not_found, "FLI/FLC animation file not found", true},
    {msg::fli_no_start, "the animation cannot be started", true},
    {msg::pcm_not_loaded, "sound effect cannot be loaded", true},
    {msg::bad_file_code, "invalid file code", false},
    {msg::bad_graphic_code, "invalid graphic code", false},
    {msg::fpg_not_loaded, "FPG file used before it was loaded", false},
    {msg::no_such_graphic, "the graphic does not exist", false},
    {msg::grf_no_memory, "not enough memory to run the game", false},
    {msg::fpg_not_found, "FPG file not found", true},
    {msg::fpg_invalid, "not a valid FPG file", true},
    {msg::fpg_too_many, "too many FPG files open at once", false},
    {msg::map_not_found, "MAP file not found", true},
    {msg::map_invalid, "not a valid MAP file", true},
    {msg::bad_scroll, "scroll number out of range (0 to 9)", false},
    {msg::bad_region_size, "wrong region size", false},
    {msg::scroll_needs_graphic, "a scroll plane needs a graphic code", false},
    {msg::bad_mode7, "mode-7 number out of range (0 to 9)", false},
    {msg::mode7_needs_graphic, "a mode-7 plane needs a graphic code", false},
    {msg::bad_region, "region number out of range", false},
    {msg::bad_region_rect, "screen region defined wrongly", false},
    {msg::bad_control_point, "invalid control point number", false},
};

}  // namespace

// The message must not be null, since it is passed to strcmp.
ErrorEnglish english_error(const char* message) {
  // Comparing pointers settles the usual case of the constant itself; strcmp then also accepts the
  // same text held at another address.
  for (const EnglishRow& r : english_rows)
    if (r.message == message || std::strcmp(r.message, message) == 0) return {r.english, r.names_file};
  // The null text tells the caller that the message has no English here.
  return {nullptr, false};
}
