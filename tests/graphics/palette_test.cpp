// palette_test.cpp - fades frame by frame, palette adoption with its
// fade-out and fade-in, the recolouring of the system font, and the palette
// built-ins: load_pal, fade, fade_on, fade_off, roll_palette,
// convert_palette and set_mode.
//
// Depends on: graphics/palette.h, graphics/ghost.h, graphics/fonts.h,
// graphics/graphics.h, graphics/screen.h, core (memory image, errors),
// tests/support/harness.h.
#include "graphics/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/memory_image.h"
#include "graphics/fonts.h"
#include "graphics/ghost.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "tests/support/builtin_call.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

// Each test passes one of these numbers to call_one_result together with the C++ function it
// names, so number and function have to stay paired.
constexpr int LOAD_PAL = 2, FADE = 14, SET_MODE = 36, FADE_ON = 58, FADE_OFF = 59, ROLL_PALETTE = 68,
              CONVERT_PALETTE = 72;

const std::string RT = "ZOT Execution error: ";
const std::string kNotFound = RT + "No se pudo cargar la paleta, archivo no encontrado. (load_pal)";
const std::string kInvalid = RT + "Se intent\xa2 cargar un archivo de paleta inv\xa0lido. (load_pal)";
const std::string kTableOutside = RT + "Direcci\xa2n de la tabla de paleta fuera de la memoria. (convert_palette)";
// The literal is split after \xa1 because a hex escape swallows each hex digit that follows:
// "\xa1deo" would read d and e as part of the number. The f and d after the accented letters in
// the lookup messages further down need the same split.
const std::string kBadMode =
    RT + "Modo de v\xa1" "deo inv\xa0lido (ancho entre 1 y 32767, alto entre 1 y 999). (set_mode)";

// The tests use this program for its text names, whose addresses they get with sym(). The string
// is raw, so both backslashes of nested reach the program source as written.
constexpr const char* kProgram = R"(
text pal "game.pal"
text other "other.pal"
text nested "pals\\sub.pal"
text missing "nothere.pal"
process main()
loop:
  FRAME
  JUMP loop
end process
)";

using Palette = std::array<uint8_t, 768>;

// A palette with dark, mid and full components in every channel.
Palette test_palette(int salt = 0) {
  // Components stay within 0 to 63: with salt 0, colour 0 is (0, 17, 63) and colour 63 is (63, 12,
  // 0). Different salts below 64 give different palettes, which the adoption tests need; salts 64
  // apart would give the same one.
  Palette p{};
  for (int i = 0; i < 256; i++) {
    p[i * 3] = uint8_t((i + salt) % 64);
    p[i * 3 + 1] = uint8_t((i * 5 + 17 + salt) % 64);
    p[i * 3 + 2] = uint8_t(63 - (i + salt) % 64);
  }
  return p;
}

// The active palette the fade offsets (r, g, b) give for p.
Palette shown(const Palette& p, int r, int g, int b) {
  Palette d{};
  const int off[3] = {r, g, b};
  // A positive offset darkens and a negative one brightens. A component of 40 becomes 8 at offset
  // 32, 0 at 64 and 63 at -64, so 64 either way is enough for full black or full white.
  for (int i = 0; i < 768; i++) d[i] = uint8_t(std::clamp(int(p[i]) - off[i % 3], 0, 63));
  return d;
}

// Returns a copy, so a test can hold the colours of one moment and compare them after dac has
// changed.
Palette current_dac() {
  Palette d;
  std::memcpy(d.data(), dac, 768);
  return d;
}
Palette current_paleta() {
  Palette d;
  std::memcpy(d.data(), paleta, 768);
  return d;
}
// Changes paleta alone. The colours in dac stay as they were until set_paleta() or a
// palette_step() with something to do brings them over.
void set_paleta_to(const Palette& p) { std::memcpy(paleta, p.data(), 768); }

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::path p(path);
  // Parent folders are made first for names such as pals/sub.pal. The stream is a temporary that
  // closes at the end of its statement, so the file is complete before a built-in opens it.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file of `len` bytes starting with the magic of `kind` ("pal", "map",
// ...), its palette at `at` when it fits, 0xEE elsewhere.
std::vector<uint8_t> palette_file(const char* kind, size_t len, int at, const Palette& p) {
  // The filler 0xEE is above 63, so bytes taken from outside the palette can't pass for its
  // colours. Both copy loops stop at len: a 775 byte file with its palette at 8 holds 767 of the
  // 768 palette bytes.
  std::vector<uint8_t> f(len, 0xEE);
  const uint8_t magic[7] = {uint8_t(kind[0]), uint8_t(kind[1]), uint8_t(kind[2]), 0x1a, 0x0d, 0x0a, 0x00};
  for (size_t i = 0; i < 7 && i < len; i++) f[i] = magic[i];
  for (size_t i = 0; i < 768 && at + i < len; i++) f[at + i] = p[i];
  return f;
}

// Base of the fixtures here. The palette state, the hooks and the exit handler are globals, so
// SetUp prepares them for each test and TearDown undoes what a test may have left behind.
class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd = fs::current_path();
    // The tests write and load files by relative name, so each works in a temporary folder and
    // TearDown goes back to the old one.
    fs::current_path(temp_dir("work"));
    ASSERT_TRUE(load_in_process(kProgram));
    palette_init();
    old_handler = zot_exit_handler;
    zot_exit_handler = throw_exit;
  }
  void TearDown() override {
    // Tests point these hooks at lambdas that write to their own static variables. Clearing them
    // keeps a later test from running a hook set by an earlier one.
    process_palette = process_active_palette = set_video_mode = nullptr;
    mode_mouse_window = mode_stop_planes = mode_full_region = nullptr;
    zot_exit_handler = old_handler;
    fs::current_path(old_cwd);
  }

  // The screen at the palette's own colours, no fade running.
  void normal_colours(const Palette& p) {
    // The palette, the targets and the present offsets must be in place before set_paleta(), which
    // works out dac from them. It also calls process_active_palette once if that hook is set. The
    // fading flag is cleared by hand, so a test starts from 0 whatever came before.
    set_paleta_to(p);
    dacout_r = dacout_g = dacout_b = 0;
    now_dacout_r = now_dacout_g = now_dacout_b = 0;
    dacout_speed = 8;
    set_paleta();
    mem[glob::fading] = 0;
  }

  // The now_ values are the offsets applied at present, while the dacout_ values in expect_targets
  // are where the fade is heading. palette_step() moves the first towards the second by
  // dacout_speed.
  static void expect_offsets(int r, int g, int b) {
    EXPECT_EQ(now_dacout_r, r);
    EXPECT_EQ(now_dacout_g, g);
    EXPECT_EQ(now_dacout_b, b);
  }
  static void expect_targets(int r, int g, int b) {
    EXPECT_EQ(dacout_r, r);
    EXPECT_EQ(dacout_g, g);
    EXPECT_EQ(dacout_b, b);
  }

  fs::path old_cwd;
  void (*old_handler)(int) = nullptr;
};

// ---- fades by frame ---------------------------------------------------------------

TEST_F(PaletteTest, StartFadesInOverEightFrames) {
  // No fade is requested here: the test relies on the state after palette_init(), with offsets at
  // 64, targets at 0 and speed 8. Frame 1 therefore gives 56 and frame 8 gives 0.
  Palette p = test_palette();
  set_paleta_to(p);
  for (int frame = 1; frame <= 8; frame++) {
    palette_step();
    int off = 64 - 8 * frame;
    expect_offsets(off, off, off);
    EXPECT_EQ(mem[glob::fading], 1) << "frame " << frame;
    EXPECT_EQ(current_dac(), shown(p, off, off, off)) << "frame " << frame;
  }
  // The step that reaches the targets still reports fading as 1. It takes one more step, with
  // nothing left to move, to bring the flag to 0.
  palette_step();
  EXPECT_EQ(mem[glob::fading], 0);
  EXPECT_EQ(current_dac(), p);
}

// A percentage is held to 0 to 200 and gives the target 64 - percentage * 64 / 100, the division
// dropping its fraction. So 50 gives 32, 200 gives -64, 99 gives 64 - 63 = 1, and 1 gives 64 - 0 =
// 64.
struct FadeCase {
  const char* name;
  int32_t red, green, blue, speed;
  int tr, tg, tb;  // targets the percentages give
  int frames;      // until all offsets reach their targets
};
// GoogleTest finds this by name and prints the case's name in a failure instead of its raw bytes.
void PrintTo(const FadeCase& c, std::ostream* os) { *os << c.name; }

class Fades : public PaletteTest, public testing::WithParamInterface<FadeCase> {};

// The offset a channel has after `frame` frames from 0 towards `target`.
int after(int target, int frame, int step) {
  // The distance covered is capped at the target, then gets its sign back: target -64 at step 8 is
  // at -24 after 3 frames, and target 16 at step 16 stays at 16 from frame 1 on.
  int moved = std::min(std::abs(target), frame * step);
  return target < 0 ? -moved : moved;
}

TEST_P(Fades, FromNormalColoursFrameByFrame) {
  const FadeCase& c = GetParam();
  Palette p = test_palette();
  normal_colours(p);
  Call r = call_one_result(FADE, fade, {c.red, c.green, c.blue, c.speed});
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.result, 0);
  expect_targets(c.tr, c.tg, c.tb);
  // fade() sets the flag itself, before any frame has passed. If the targets equal the present
  // offsets, as in the "unchanged" case, there is nothing to fade and it stays 0.
  EXPECT_EQ(mem[glob::fading], c.frames > 0 ? 1 : 0);

  // The speed counts by its size modulo 65536: -4 steps by 4 and 65568 by 32.
  int step = int(std::llabs(c.speed) % 65536);
  for (int frame = 1; frame <= c.frames; frame++) {
    palette_step();
    EXPECT_EQ(mem[glob::fading], 1) << "frame " << frame;
    expect_offsets(after(c.tr, frame, step), after(c.tg, frame, step), after(c.tb, frame, step));
  }
  palette_step();
  EXPECT_EQ(mem[glob::fading], 0);
  EXPECT_EQ(current_dac(), shown(p, c.tr, c.tg, c.tb));
}

// The frame count belongs to the slowest channel. In "channels_apart" blue needs one frame for its
// 16 but red needs four for its 64, and green doesn't move at all.
INSTANTIATE_TEST_SUITE_P(
    Table, Fades,
    testing::Values(FadeCase{"unchanged", 100, 100, 100, 8, 0, 0, 0, 0},
                    FadeCase{"half", 50, 50, 50, 4, 32, 32, 32, 8},
                    FadeCase{"white_in_one_frame", 200, 200, 200, 64, -64, -64, -64, 1},
                    FadeCase{"clamped_percentages", -5, 250, 100, 8, 64, -64, 0, 8},
                    FadeCase{"negative_speed", 50, 50, 50, -4, 32, 32, 32, 8},
                    FadeCase{"channels_apart", 0, 100, 75, 16, 64, 0, 16, 4},
                    FadeCase{"rounded_toward_zero", 99, 1, 150, 1, 1, 64, -32, 64},
                    FadeCase{"speed_modulo_65536", 0, 0, 0, 65536 + 32, 64, 64, 64, 2}),
    [](const testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });

TEST_F(PaletteTest, WhiteFadeShowsEveryComponentAs63) {
  normal_colours(test_palette());
  // Speed 64 covers the whole way to -64 in one step, after which even a component of 0 is raised
  // past 63 and cut to it.
  call_one_result(FADE, fade, {200, 200, 200, 64});
  palette_step();
  EXPECT_TRUE(std::all_of(dac, dac + 768, [](uint8_t v) { return v == 63; }));
}

TEST_F(PaletteTest, SpeedZeroKeepsReportingAFadeThatNeverMoves) {
  Palette p = test_palette();
  normal_colours(p);
  // The targets become 64 but a step of 0 never brings the offsets nearer, so the flag stays at 1
  // with the colours unchanged.
  call_one_result(FADE, fade, {0, 0, 0, 0});
  for (int frame = 0; frame < 3; frame++) {
    palette_step();
    EXPECT_EQ(mem[glob::fading], 1);
    expect_offsets(0, 0, 0);
  }
  EXPECT_EQ(current_dac(), p);
}

TEST_F(PaletteTest, FadeOffReturnsWithTheScreenBlack) {
  normal_colours(test_palette());
  // The flag is raised first to show that fade_off clears it. No palette_step() follows, so the
  // whole way to black has to happen inside the call.
  mem[glob::fading] = 1;
  Call r = call_one_result(FADE_OFF, fade_off, {});
  EXPECT_EQ(r.result, 0);
  expect_offsets(64, 64, 64);
  expect_targets(64, 64, 64);
  EXPECT_EQ(mem[glob::fading], 0);
  EXPECT_EQ(current_dac(), Palette{});
}

TEST_F(PaletteTest, FadeOnAfterFadeOffRunsOverTheNextFrames) {
  Palette p = test_palette();
  normal_colours(p);
  call_one_result(FADE_OFF, fade_off, {});
  call_one_result(FADE, fade, {100, 100, 100, 1});  // a slow speed that fade_on must replace
  Call r = call_one_result(FADE_ON, fade_on, {});
  EXPECT_EQ(r.result, 0);
  expect_targets(0, 0, 0);
  EXPECT_EQ(dacout_speed, 8);
  EXPECT_EQ(mem[glob::fading], 1);
  EXPECT_EQ(current_dac(), Palette{}) << "fade_on waits for the frames";
  // Eight frames are enough only at speed 8; at the earlier speed of 1 the offsets would still be
  // at 56.
  for (int frame = 0; frame < 8; frame++) palette_step();
  EXPECT_EQ(current_dac(), p);
}

TEST_F(PaletteTest, FadeOnAtNormalColoursDoesNotSetFading) {
  // The offsets already stand at the targets fade_on sets, so no fade begins.
  normal_colours(test_palette());
  call_one_result(FADE_ON, fade_on, {});
  EXPECT_EQ(mem[glob::fading], 0);
}

TEST_F(PaletteTest, PendingUpdatesAreServedOnePerFrame) {
  Palette p = test_palette(), q = test_palette(9);
  normal_colours(p);
  set_paleta_to(q);  // as a plug-in or roll_palette would
  // activar_paleta counts the updates still owed to the screen. With no fade running, a step
  // copies paleta to dac only while the count is above 0, and lowers it by one: 2, 1, 0.
  activar_paleta = 2;
  palette_step();
  EXPECT_EQ(current_dac(), q);
  EXPECT_EQ(activar_paleta, 1);
  EXPECT_EQ(mem[glob::fading], 0);
  palette_step();
  EXPECT_EQ(activar_paleta, 0);
  set_paleta_to(p);
  palette_step();  // nothing pending: the screen keeps its colours
  EXPECT_EQ(current_dac(), q);
}

TEST_F(PaletteTest, ActivePaletteHookSeesTheNewColours) {
  // The hook is a plain function pointer, which only a lambda without captures converts to. Its
  // results therefore go into statics, and calls is reset because statics outlive one run of the
  // test.
  static Palette seen;
  static int calls;
  calls = 0;
  process_active_palette = [] {
    calls++;
    std::memcpy(seen.data(), dac, 768);
  };
  Palette p = test_palette();
  normal_colours(p);
  // The one call comes from set_paleta() inside normal_colours(), and the hook finds dac already
  // filled.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, p);
}

// ---- adoption --------------------------------------------------------------------------

TEST_F(PaletteTest, AdoptionFadesOutAtOnceAndBackInOverEightFrames) {
  Palette p = test_palette(), q = test_palette(5);
  normal_colours(p);
  // When adopt_palette() returns, the fade-out is over: the screen is black, paleta holds the new
  // colours and the targets are back at 0. The fade-in is left to the following frames, 8 per step
  // from 64.
  adopt_palette(q.data());
  EXPECT_EQ(current_paleta(), q);
  expect_offsets(64, 64, 64);
  expect_targets(0, 0, 0);
  EXPECT_EQ(dacout_speed, 8);
  EXPECT_EQ(hacer_fade, 0);
  EXPECT_EQ(mem[glob::fading], 1);
  EXPECT_EQ(current_dac(), Palette{});
  for (int frame = 1; frame <= 8; frame++) palette_step();
  EXPECT_EQ(current_dac(), q);
}

TEST_F(PaletteTest, AdoptingTheSamePaletteChangesNothing) {
  Palette p = test_palette();
  normal_colours(p);
  static int changes;
  changes = 0;
  // The count shows that the comparison with the current palette comes before the hook, so equal
  // colours cause neither a hook call nor a fade.
  process_palette = [] { changes++; };
  adopt_palette(p.data());
  EXPECT_EQ(changes, 0);
  expect_offsets(0, 0, 0);
  EXPECT_EQ(mem[glob::fading], 0);
  EXPECT_EQ(current_dac(), p);
}

TEST_F(PaletteTest, AdoptingWhileFadedOutKeepsTheScreenBlack) {
  Palette p = test_palette(), q = test_palette(3);
  normal_colours(p);
  call_one_result(FADE_OFF, fade_off, {});
  // Adoption keeps the targets it finds. They were 0 in the earlier test, which led to a fade-in;
  // here fade_off left them at 64, so the new palette is stored but stays dark until a later fade.
  adopt_palette(q.data());
  EXPECT_EQ(current_paleta(), q);
  expect_offsets(64, 64, 64);
  expect_targets(64, 64, 64);
  EXPECT_EQ(mem[glob::fading], 0);
  EXPECT_EQ(current_dac(), Palette{});
}

TEST_F(PaletteTest, PaletteHookRunsFirstWithTheNewPalette) {
  Palette p = test_palette(), q = test_palette(7);
  normal_colours(p);
  init_ghost();
  // Builds the 256 by 256 table for p, which gives the hook's copy something to be compared with.
  crear_ghost();
  static std::vector<uint8_t> ghost_seen;
  static Palette paleta_seen;
  process_palette = [] {
    ghost_seen.assign(ghost, ghost + 65536);
    std::memcpy(paleta_seen.data(), paleta, 768);
  };
  std::vector<uint8_t> before(ghost, ghost + 65536);
  adopt_palette(q.data());
  EXPECT_EQ(paleta_seen, q);
  EXPECT_EQ(ghost_seen, before) << "the hook runs before the table is rebuilt";
  // By the time adopt_palette() returns, the table has been rebuilt for q.
  EXPECT_NE(std::vector<uint8_t>(ghost, ghost + 65536), before);
}

TEST_F(PaletteTest, OnlyTheFirstGraphicFilesPaletteIsAdopted) {
  Palette p = test_palette(1), q = test_palette(2), r = test_palette(3);
  init_graphics();
  auto offer_fpg = [](const Palette& pal) {
    // The 1352 bytes are 8 of header, 768 of palette and 576 of filler.
    std::vector<uint8_t> f = palette_file("fpg", 1352, 8, pal);
    auto* data = static_cast<uint8_t*>(std::malloc(f.size()));
    std::memcpy(data, f.data(), f.size());
    int slot = -1;
    EXPECT_EQ(fpg_from_buffer(data, long(f.size()), &slot), LF_OK);
  };
  offer_fpg(p);
  EXPECT_EQ(current_paleta(), p);
  EXPECT_EQ(paleta_cargada, 1);
  // Lets the first fade-in finish. Offsets still at 0 after the second file then prove that it
  // started no fade of its own.
  for (int frame = 0; frame < 8; frame++) palette_step();
  offer_fpg(q);
  EXPECT_EQ(current_paleta(), p);
  expect_offsets(0, 0, 0);

  write_bytes("game.pal", palette_file("pal", 1352, 8, r));
  // load_pal isn't held back by paleta_cargada: it adopts its palette although an earlier file has
  // already set the flag.
  Call c = call_one_result(LOAD_PAL, load_pal, {sym("pal")});
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(current_paleta(), r);
  expect_offsets(64, 64, 64);
  init_graphics();
}

// ---- the system font's colours ------------------------------------------------------

// All grey but for black at 0 and 7 and white at 1, 9 and 12.
Palette font_palette(uint8_t salt) {
  Palette p{};
  for (int i = 0; i < 256; i++) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = 20;
  for (int c : {0, 7}) p[c * 3] = p[c * 3 + 1] = p[c * 3 + 2] = 0;
  for (int c : {1, 9, 12}) p[c * 3] = p[c * 3 + 1] = p[c * 3 + 2] = 63;
  // The salt alters only the red of colour 200. That makes two palettes unequal, as adoption
  // ignores an equal one, without touching the black and white candidates for shadow and ink.
  p[200 * 3] = salt;
  return p;
}

TEST_F(PaletteTest, PaletteChangesRecolourTheSystemFontInkAndShadow) {
  system_font();
  ASSERT_NE(fonts[0], nullptr);
  uint8_t* px = fonts[0] + FNT_PIXELS;
  std::memset(px, 0, SYS_FONT_PIXELS);
  const uint8_t pattern[16] = {1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1};
  std::memcpy(px, pattern, 16);
  px[SYS_FONT_PIXELS - 1] = 1;  // the last byte of a group of 8: no shadow after it
  // last_c1 is the colour the font's ink has now. It must match the 1s in the pattern, since the
  // recolouring recognises ink by it.
  last_c1 = 1;

  adopt_palette(font_palette(20).data());  // dark 7, bright 9 (1 is the ink)
  const uint8_t B = 9, D = 7;
  // A clear pixel right after an ink pixel takes the shadow: positions 2, 5 and 9 do. Positions 3
  // and 6 have no ink just before them and stay 0.
  const uint8_t first[16] = {B, B, D, 0, B, D, 0, B, B, D, B, B, B, B, B, B};
  EXPECT_EQ(std::vector<uint8_t>(px, px + 16), std::vector<uint8_t>(first, first + 16));
  EXPECT_EQ(px[SYS_FONT_PIXELS - 1], B);
  EXPECT_EQ(px[SYS_FONT_PIXELS - 2], 0);
  EXPECT_EQ(last_c1, 9);
  EXPECT_TRUE(std::all_of(px + 16, px + SYS_FONT_PIXELS - 1, [](uint8_t v) { return v == 0; }));

  // This second change starts from the pixels the first one left, with ink 9 and shadow 7, so it
  // also checks that last_c1 was kept in step with them.
  adopt_palette(font_palette(21).data());  // 9 is the ink now: bright is 1 again
  const uint8_t second[16] = {1, 1, D, 0, 1, D, 0, 1, 1, D, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(std::vector<uint8_t>(px, px + 16), std::vector<uint8_t>(second, second + 16));
  EXPECT_EQ(last_c1, 1);
}

// ---- load_pal ---------------------------------------------------------------------------

struct PalFileCase {
  const char* name;
  const char* kind;
  size_t len;
  int at;  // where the file keeps its palette
  bool valid;
};
void PrintTo(const PalFileCase& c, std::ostream* os) { *os << c.name; }

// Runs the same load with files of different kinds and lengths, on the PaletteTest fixture.
class PalFiles : public PaletteTest, public testing::WithParamInterface<PalFileCase> {};

TEST_P(PalFiles, PaletteFoundOrFileRefused) {
  const PalFileCase& c = GetParam();
  Palette p = test_palette(), q = test_palette(11);
  // The palette in the file differs from the one on screen, so the test can tell a loaded palette
  // from one left alone after a refusal.
  normal_colours(p);
  write_bytes("game.pal", palette_file(c.kind, c.len, c.at, q));
  Call r = call_one_result(LOAD_PAL, load_pal, {sym("pal")});
  if (c.valid) {
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(current_paleta(), q);
    EXPECT_EQ(paleta_cargada, 1);
  } else {
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, kInvalid);
    EXPECT_EQ(current_paleta(), p);
    // A refused file must leave this flag as SetUp left it, at 0.
    EXPECT_EQ(paleta_cargada, 0);
  }
}

// A file must hold its whole palette: up to 8 + 768 = 776 bytes for pal, fpg and fnt, and 48 + 768
// = 816 for map. One byte less is refused, while what follows the palette may be missing or
// longer. The magic is compared with case and in full, so "PAL" and a file of 6 bytes fail.
INSTANTIATE_TEST_SUITE_P(
    Table, PalFiles,
    testing::Values(PalFileCase{"pal", "pal", 1352, 8, true}, PalFileCase{"pal_without_ranges", "pal", 776, 8, true},
                    PalFileCase{"pal_cut_in_palette", "pal", 775, 8, false},
                    PalFileCase{"fpg_long", "fpg", 5000, 8, true}, PalFileCase{"fnt", "fnt", 776, 8, true},
                    PalFileCase{"map", "map", 1394, 48, true}, PalFileCase{"map_cut_in_palette", "map", 815, 48, false},
                    PalFileCase{"map_palette_only", "map", 816, 48, true},
                    PalFileCase{"unknown_kind", "bmp", 1352, 8, false},
                    PalFileCase{"upper_case_magic", "PAL", 1352, 8, false},
                    PalFileCase{"magic_cut", "pal", 6, 8, false}, PalFileCase{"empty", "pal", 0, 8, false}),
    [](const testing::TestParamInfo<PalFileCase>& info) { return std::string(info.param.name); });

TEST_F(PaletteTest, LoadPalRefusesAMagicWithAWrongTail) {
  std::vector<uint8_t> f = palette_file("pal", 1352, 8, test_palette());
  // Byte 6 is the zero that closes the seven byte magic. The palette itself is whole, so the
  // refusal can come only from this byte.
  f[6] = 1;
  write_bytes("game.pal", f);
  Call r = call_one_result(LOAD_PAL, load_pal, {sym("pal")});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.out, kInvalid);
}

TEST_F(PaletteTest, LoadPalOfAMissingFile) {
  Call r = call_one_result(LOAD_PAL, load_pal, {sym("missing")});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.result, 0);
  // Only the end of the output is compared, which leaves room for text printed before the message.
  EXPECT_TRUE(ends_with(r.out, kNotFound)) << r.out;
  EXPECT_EQ(current_paleta(), Palette{});
}

TEST_F(PaletteTest, LoadPalFindsANameWithBackslashes) {
  Palette q = test_palette(4);
  write_bytes("pals/sub.pal", palette_file("pal", 1352, 8, q));
  Call r = call_one_result(LOAD_PAL, load_pal, {sym("nested")});
  EXPECT_EQ(r.result, 1) << r.out;
  EXPECT_EQ(current_paleta(), q);
  // load_pal turns the separators round in the program's own text, so the name stays changed after
  // the call.
  EXPECT_STREQ(text_at(sym("nested")), "pals/sub.pal");
}

TEST_F(PaletteTest, EveryPalFileIsAdoptedEvenAfterOne) {
  Palette p = test_palette(1), q = test_palette(2);
  write_bytes("game.pal", palette_file("pal", 1352, 8, p));
  write_bytes("other.pal", palette_file("pal", 1352, 8, q));
  call_one_result(LOAD_PAL, load_pal, {sym("pal")});
  // Brings the offsets back to 0, so the 64 checked below must come from the second file's
  // adoption.
  for (int frame = 0; frame < 8; frame++) palette_step();
  Call r = call_one_result(LOAD_PAL, load_pal, {sym("other")});
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(current_paleta(), q);
  expect_offsets(64, 64, 64);
  EXPECT_EQ(mem[glob::fading], 1);
}

// ---- roll_palette -----------------------------------------------------------------------

struct RollCase {
  // With a positive step a colour moves up by that many places inside the range and wraps at its
  // end. Equal lo and hi, as in "no_colours", mean that no position at all may change.
  const char* name;
  int32_t first, count, step;
  std::vector<std::pair<int, int>> moved;  // (position, colour that lands there)
  int lo, hi;                              // colours outside [lo, hi) stay put
};
void PrintTo(const RollCase& c, std::ostream* os) { *os << c.name; }

class Rolls : public PaletteTest, public testing::WithParamInterface<RollCase> {};

// Every colour of this palette is different.
Palette distinct_palette() {
  Palette p{};
  for (int i = 0; i < 256; i++) {
    // Red holds the low six bits of the index and green the top two, so colour 200 is (8, 3, 7)
    // and no two colours match.
    p[i * 3] = uint8_t(i & 63);
    p[i * 3 + 1] = uint8_t(i >> 6);
    p[i * 3 + 2] = 7;
  }
  return p;
}

bool same_colour(const Palette& a, int i, const Palette& b, int j) {
  return std::memcmp(&a[i * 3], &b[j * 3], 3) == 0;
}

TEST_P(Rolls, ColoursRotateInTheirRange) {
  const RollCase& c = GetParam();
  Palette p = distinct_palette();
  normal_colours(p);
  Call r = call_one_result(ROLL_PALETTE, roll_palette, {c.first, c.count, c.step});
  // The result is the first argument as given: -3 comes back as -3, although the range starts at
  // 3.
  EXPECT_EQ(r.result, c.first);
  Palette now = current_paleta();
  for (auto [pos, from] : c.moved) EXPECT_TRUE(same_colour(now, pos, p, from)) << "position " << pos;
  for (int i = 0; i < 256; i++) {
    if (i < c.lo || i >= c.hi) {
      EXPECT_TRUE(same_colour(now, i, p, i)) << "colour " << i << " moved";
    }
  }
  EXPECT_EQ(current_dac(), p) << "the screen waits for the next palette update";
}

// First and count go by their size, first modulo 256, and count is cut at the palette's end: 250
// with 20 leaves 6 colours. The step wraps by the count, so 17 in 16 acts as 1, -33 as -1, and 255
// in 256 as -1. INT_MIN three times means first 0, count 256 and step 0: nothing moves.
INSTANTIATE_TEST_SUITE_P(
    Table, Rolls,
    testing::Values(RollCase{"up", 0, 16, 1, {{0, 15}, {1, 0}, {15, 14}}, 0, 16},
                    RollCase{"down", 0, 16, -1, {{15, 0}, {0, 1}, {14, 15}}, 0, 16},
                    RollCase{"cut_at_255", 250, 20, 1, {{250, 255}, {251, 250}, {255, 254}}, 250, 256},
                    RollCase{"negative_first_and_count", -3, -4, 1, {{3, 6}, {4, 3}, {6, 5}}, 3, 7},
                    RollCase{"first_modulo_256", 259, 4, 2, {{3, 5}, {5, 3}, {4, 6}}, 3, 7},
                    RollCase{"step_past_count", 0, 16, 17, {{0, 15}, {1, 0}}, 0, 16},
                    RollCase{"step_far_below", 0, 16, -33, {{15, 0}, {0, 1}}, 0, 16},
                    RollCase{"no_colours", 10, 0, 1, {}, 0, 0},
                    RollCase{"one_colour", 100, 1, 5, {}, 0, 0},
                    RollCase{"whole_palette", 0, 256, 255, {{255, 0}, {0, 1}}, 0, 256},
                    RollCase{"extremes", INT_MIN, INT_MIN, INT_MIN, {{0, 0}, {255, 255}}, 0, 256}),
    [](const testing::TestParamInfo<RollCase>& info) { return std::string(info.param.name); });

// ---- convert_palette --------------------------------------------------------------------

class ConvertPalette : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    init_graphics();
    // Room for the record's header and its 2 by 2 pixels. The vector owns this memory, while the
    // graphics table only gets a pointer to it.
    buffer.assign(sizeof(GraphicRecord) + 4, 0);
    rec = reinterpret_cast<GraphicRecord*>(buffer.data());
    rec->width = 2;
    rec->height = 2;
    rec->points = 0;
    // Pixel value 255 makes a conversion read the table's last entry as well as its first three.
    const uint8_t px[4] = {0, 1, 2, 255};
    std::memcpy(graphic_pixels(rec), px, 4);
    g[0].grf[1000] = rec;
  }
  void TearDown() override {
    // The entry must go before the vector is destroyed, or the global table would keep a pointer
    // to freed memory.
    g[0].grf[1000] = nullptr;
    PaletteTest::TearDown();
  }
  std::vector<uint8_t> pixels() const {
    const uint8_t* px = graphic_pixels(rec);
    return {px, px + 4};
  }
  std::vector<uint8_t> buffer;
  GraphicRecord* rec = nullptr;
};

TEST_F(ConvertPalette, EveryPixelGoesThroughTheTableLowByte) {
  // The table is an index into mem with one cell per colour. Only the entries for the four pixel
  // values are filled, as no others are compared.
  const int table = 200000;
  mem[table + 0] = 7;
  mem[table + 1] = 256 + 9;
  // Only the low byte of a cell counts: 265 gives 9, -1 gives 255 and 0x12345678 gives 0x78.
  mem[table + 2] = -1;
  mem[table + 255] = 0x12345678;
  Call r = call_one_result(CONVERT_PALETTE, convert_palette, {0, 1000, table});
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(pixels(), (std::vector<uint8_t>{7, 9, 255, 0x78}));
}

struct TableCase {
  int32_t table;
  bool inside;
};
void PrintTo(const TableCase& c, std::ostream* os) { *os << "table " << c.table; }

class ConvertTables : public ConvertPalette, public testing::WithParamInterface<TableCase> {};

TEST_P(ConvertTables, TableMustLieInsideTheImage) {
  const TableCase& c = GetParam();
  if (c.inside) {
    // A reversed table turns the pixels 0, 1, 2, 255 into 255, 254, 253, 0, so each checked value
    // shows which entry was read.
    for (int k = 0; k < 256; k++) mem[c.table + k] = 255 - k;
    Call r = call_one_result(CONVERT_PALETTE, convert_palette, {0, 1000, c.table});
    EXPECT_FALSE(r.exited) << r.out;
    EXPECT_EQ(pixels(), (std::vector<uint8_t>{255, 254, 253, 0}));
  } else {
    Call r = call_one_result(CONVERT_PALETTE, convert_palette, {0, 1000, c.table});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, kTableOutside);
    // The table is checked before any pixel is written, so a refusal leaves the graphic as it was.
    EXPECT_EQ(pixels(), (std::vector<uint8_t>{0, 1, 2, 255}));
  }
}

// All 256 cells must fit: a table at 261887 ends at cell 262142 and is accepted, one at 261888
// would reach 262143 and is refused. At the low end 36 is the first allowed start. INT_MAX has to
// be refused without the sum of start and length wrapping round.
INSTANTIATE_TEST_SUITE_P(Table, ConvertTables,
                         testing::Values(TableCase{35, false}, TableCase{36, true}, TableCase{261887, true},
                                         TableCase{261888, false}, TableCase{-1, false}, TableCase{INT_MIN, false},
                                         TableCase{INT_MAX, false}));

struct LookupCase {
  int32_t file, code;
  std::string message;
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << "file " << c.file << " code " << c.code; }

class ConvertLookups : public ConvertPalette, public testing::WithParamInterface<LookupCase> {};

TEST_P(ConvertLookups, GraphicLookupErrors) {
  const LookupCase& c = GetParam();
  // The table at 1000 is a valid one, so the error can only come from looking up the graphic.
  Call r = call_one_result(CONVERT_PALETTE, convert_palette, {c.file, c.code, 1000});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out, RT + c.message + " (convert_palette)");
}

// The cases separate a file number out of range, a code out of range, a file not loaded and a code
// with no graphic. Code 1000 is refused for file 1 although the fixture uses it in file 0, so the
// allowed range depends on the file.
INSTANTIATE_TEST_SUITE_P(
    Table, ConvertLookups,
    testing::Values(LookupCase{64, 1, "C\xa2" "digo de fichero inv\xa0lido."},
                    LookupCase{-1, 1, "C\xa2" "digo de fichero inv\xa0lido."},
                    LookupCase{0, 0, "C\xa2" "digo de gr\xa0" "fico inv\xa0lido."},
                    LookupCase{1, 1000, "C\xa2" "digo de gr\xa0" "fico inv\xa0lido."},
                    LookupCase{5, 1, "Se intent\xa2 usar un fichero FPG antes de cargarlo."},
                    LookupCase{0, 1500, "Se intent\xa2 utilizar un gr\xa0" "fico que no existe."}));

// ---- set_mode ---------------------------------------------------------------------------

class SetMode : public PaletteTest {
 protected:
  void TearDown() override {
    // A mode change outlives its test. The size has to be set back first, because
    // alloc_screen_buffers() takes no arguments and works from these globals.
    vga_an = 320;
    vga_al = 200;
    alloc_screen_buffers();
    PaletteTest::TearDown();
  }
};

TEST_F(SetMode, RefusedSizesChangeNothing) {
  normal_colours(test_palette());
  static int hooks;
  hooks = 0;
  set_video_mode = [] { hooks++; };
  // Keeping the pointer lets the test see that a refused mode didn't replace the frame buffer.
  uint8_t* frame = copia;
  // The code is width * 1000 + height. So 320000 has height 0, 999 has width 0 and 32768200 has a
  // width one above the limit; negative codes are refused whole.
  for (int32_t code : {0, 320000, 999, -320200, -1, 32768200, INT_MIN, INT_MAX}) {
    Call r = call_one_result(SET_MODE, ::set_mode, {code});
    EXPECT_TRUE(r.exited) << code;
    EXPECT_EQ(r.result, 0) << code;
    EXPECT_EQ(r.out, kBadMode) << code;
    EXPECT_EQ(vga_an, 320);
    EXPECT_EQ(vga_al, 200);
    EXPECT_EQ(copia, frame);
    expect_offsets(0, 0, 0);
  }
  EXPECT_EQ(hooks, 0);
}

TEST_F(SetMode, NewBuffersModeAndFadeIn) {
  normal_colours(test_palette());
  static std::vector<std::string> steps;
  steps.clear();
  // The hook notes the size and the offsets at the moment it runs, which proves that the new size
  // is set and the screen already dark before the video mode changes.
  set_video_mode = [] {
    steps.push_back("mode " + std::to_string(vga_an) + "x" + std::to_string(vga_al) +
                    (now_dacout_r == 64 && now_dacout_g == 64 && now_dacout_b == 64 ? " black" : " lit"));
  };
  mode_mouse_window = [] { steps.push_back("mouse"); };
  mode_stop_planes = [] { steps.push_back("planes"); };
  mode_full_region = [] { steps.push_back("region"); };
  // Fills the old frame and marks a region for update, so the zero checks below can't pass merely
  // because nothing had been drawn.
  std::memset(copia, 9, size_t(vga_an) * vga_al);
  volcado_parcial(10, 10, 20, 20);

  Call r = call_one_result(SET_MODE, ::set_mode, {800600});
  EXPECT_FALSE(r.exited) << r.out;
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"mode 800x600 black", "mouse", "planes", "region"}));
  size_t n = size_t(800) * 600;
  EXPECT_TRUE(std::all_of(copia, copia + n, [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(copia2, copia2 + n, [](uint8_t v) { return v == 0; }));
  for (int line = 0; line < SCAN_LINES; line++) EXPECT_EQ(scan[line][SCAN_N1], 0) << "line " << line;
  // set_mode returns with the screen still black and the targets at 0; the picture comes back over
  // the next frames.
  expect_offsets(64, 64, 64);
  expect_targets(0, 0, 0);
  EXPECT_EQ(dacout_speed, 8);
  EXPECT_EQ(mem[glob::fading], 1);
  EXPECT_EQ(current_dac(), Palette{});
}

TEST_F(SetMode, CodeGivesWidthAndHeight) {
  set_video_mode = [] {};
  call_one_result(SET_MODE, ::set_mode, {640480});
  EXPECT_EQ(vga_an, 640);
  EXPECT_EQ(vga_al, 480);
  // 1001 is the smallest accepted code: width 1, height 1.
  call_one_result(SET_MODE, ::set_mode, {1001});
  EXPECT_EQ(vga_an, 1);
  EXPECT_EQ(vga_al, 1);
  Call widest = call_one_result(SET_MODE, ::set_mode, {32767999});
  EXPECT_FALSE(widest.exited) << widest.out;
  EXPECT_EQ(vga_an, 32767);
  EXPECT_EQ(vga_al, 999);
  // Writes the last byte of the largest frame, at index 32734232. It lies far beyond the 1 by 1
  // buffer of the previous mode, so it depends on new memory having been allocated.
  copia[size_t(32767) * 999 - 1] = 1;  // the whole new frame is there
}

}  // namespace
