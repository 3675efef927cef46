// The window's key map, picture placement and cursor blink, without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "frontends/window/keymap.h"
#include "frontends/window/window.h"

namespace {

using window::KeyDown;

// One key press fed to MapKeyDown and what it must give: kind, character code ch and scan code
// scan; name is printed with any failure.
struct Case {
  const char* name;
  SDL_Keycode sym;
  SDL_Scancode code;
  uint16_t mod;
  KeyDown::Kind kind;
  uint8_t ch, scan;
};

// Function keys get one code per modifier: F1 is 59, Shift-F1 0x54, Ctrl-F1 0x5E, Alt-F1 0x68,
// each run counting up to F10, while F11 and F12 have their own run from 0x85. Shift alone leaves
// cursor keys unchanged, but Ctrl-Left has its own code.
TEST(WindowKeys, KeysGiveTheirPcCodes) {
  // Tab carries both 9 and scan 15, Shift-Tab only the scan. Ctrl with a letter gives its place in
  // the alphabet (A 1, C 3, Z 26). Alt with a letter gives character 0 and the scan code of the
  // letter its keysym names, not of the physical key, as the AZERTY row shows. Plain and shifted
  // letters, AltGr, Ctrl-Alt and keypad digits with Num Lock on come back as kText with both codes
  // 0.
  const Case cases[] = {
      {"Up", SDLK_UP, SDL_SCANCODE_UP, 0, KeyDown::kKey, 0, 72},
      {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 0, KeyDown::kKey, 0, 80},
      {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, KeyDown::kKey, 0, 75},
      {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, KeyDown::kKey, 0, 77},
      {"PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0, KeyDown::kKey, 0, 73},
      {"PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, KeyDown::kKey, 0, 81},
      {"Home", SDLK_HOME, SDL_SCANCODE_HOME, 0, KeyDown::kKey, 0, 71},
      {"End", SDLK_END, SDL_SCANCODE_END, 0, KeyDown::kKey, 0, 79},
      {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, 0, KeyDown::kKey, 0, 0x52},
      {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, KeyDown::kKey, 0, 0x53},
      {"Shift-Up is Up", SDLK_UP, SDL_SCANCODE_UP, KMOD_LSHIFT, KeyDown::kKey, 0, 72},
      {"Ctrl-Left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LCTRL, KeyDown::kKey, 0, 0x73},
      {"keypad 8, Num Lock off", SDLK_KP_8, SDL_SCANCODE_KP_8, 0, KeyDown::kKey, 0, 72},
      {"keypad 8, Num Lock on", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, KeyDown::kText, 0, 0},
      {"keypad . is Delete", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0, KeyDown::kKey, 0, 0x53},
      {"F1", SDLK_F1, SDL_SCANCODE_F1, 0, KeyDown::kKey, 0, 59},
      {"F10", SDLK_F10, SDL_SCANCODE_F10, 0, KeyDown::kKey, 0, 68},
      {"F11", SDLK_F11, SDL_SCANCODE_F11, 0, KeyDown::kKey, 0, 0x85},
      {"F12", SDLK_F12, SDL_SCANCODE_F12, 0, KeyDown::kKey, 0, 0x86},
      {"Shift-F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT, KeyDown::kKey, 0, 0x54},
      {"Shift-F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_RSHIFT, KeyDown::kKey, 0, 0x5D},
      {"Ctrl-F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_LCTRL, KeyDown::kKey, 0, 0x5E},
      {"Ctrl-F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_RCTRL, KeyDown::kKey, 0, 0x67},
      {"Alt-F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_LALT, KeyDown::kKey, 0, 0x68},
      {"Alt-F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_LALT, KeyDown::kKey, 0, 0x71},
      {"Shift-F11", SDLK_F11, SDL_SCANCODE_F11, KMOD_LSHIFT, KeyDown::kKey, 0, 0x87},
      {"Shift-F12", SDLK_F12, SDL_SCANCODE_F12, KMOD_LSHIFT, KeyDown::kKey, 0, 0x88},
      {"Ctrl-F11", SDLK_F11, SDL_SCANCODE_F11, KMOD_LCTRL, KeyDown::kKey, 0, 0x89},
      {"Ctrl-F12", SDLK_F12, SDL_SCANCODE_F12, KMOD_LCTRL, KeyDown::kKey, 0, 0x8A},
      {"Alt-F11", SDLK_F11, SDL_SCANCODE_F11, KMOD_LALT, KeyDown::kKey, 0, 0x8B},
      {"Alt-F12", SDLK_F12, SDL_SCANCODE_F12, KMOD_LALT, KeyDown::kKey, 0, 0x8C},
      {"Shift-Tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT, KeyDown::kKey, 0, 15},
      {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, KeyDown::kKey, 9, 15},
      {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, KeyDown::kKey, 8, 0x0E},
      {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, KeyDown::kKey, 13, 0x1C},
      {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, KeyDown::kKey, 13, 0x1C},
      {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, KeyDown::kKey, 27, 0x01},
      {"Alt-X", 'x', SDL_SCANCODE_X, KMOD_LALT, KeyDown::kKey, 0, 0x2D},
      {"Alt-Q", 'q', SDL_SCANCODE_Q, KMOD_RALT, KeyDown::kKey, 0, 0x10},
      {"Alt-1", '1', SDL_SCANCODE_1, KMOD_LALT, KeyDown::kKey, 0, 0x78},
      {"Ctrl-C", 'c', SDL_SCANCODE_C, KMOD_LCTRL, KeyDown::kKey, 3, 0x2E},
      {"Ctrl-A", 'a', SDL_SCANCODE_A, KMOD_RCTRL, KeyDown::kKey, 1, 0x1E},
      {"Ctrl-Z", 'z', SDL_SCANCODE_Z, KMOD_LCTRL, KeyDown::kKey, 26, 0x2C},
      {"Ctrl-Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LCTRL, KeyDown::kKey, 10, 0x1C},
      {"Ctrl-2 is NUL", '2', SDL_SCANCODE_2, KMOD_LCTRL, KeyDown::kKey, 0, 0x03},
      {"Ctrl-6", '6', SDL_SCANCODE_6, KMOD_LCTRL, KeyDown::kKey, 0x1E, 0x07},
      {"Ctrl-[", '[', SDL_SCANCODE_LEFTBRACKET, KMOD_LCTRL, KeyDown::kKey, 0x1B, 0x1A},
      {"Alt-0", '0', SDL_SCANCODE_0, KMOD_LALT, KeyDown::kKey, 0, 0x81},
      {"Alt-=", '=', SDL_SCANCODE_EQUALS, KMOD_LALT, KeyDown::kKey, 0, 0x83},
      {"Alt-;", ';', SDL_SCANCODE_SEMICOLON, KMOD_LALT, KeyDown::kKey, 0, 0x27},
      {"Alt-Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_LALT, KeyDown::kKey, 0, 0x0E},
      {"Alt-A on AZERTY goes by the letter", 'a', SDL_SCANCODE_Q, KMOD_LALT, KeyDown::kKey, 0, 0x1E},
      {"Ctrl-Pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL, KeyDown::kBreak, 0, 0},
      {"Ctrl-Scroll Lock", SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, KMOD_RCTRL, KeyDown::kBreak, 0, 0},
      {"Pause alone", SDLK_PAUSE, SDL_SCANCODE_PAUSE, 0, KeyDown::kText, 0, 0},
      {"a types a", 'a', SDL_SCANCODE_A, 0, KeyDown::kText, 0, 0},
      {"Shift-a types A", 'a', SDL_SCANCODE_A, KMOD_LSHIFT, KeyDown::kText, 0, 0},
      {"AltGr-q types", 'q', SDL_SCANCODE_Q, KMOD_RALT | KMOD_MODE, KeyDown::kText, 0, 0},
      {"Ctrl-Alt is AltGr", 'e', SDL_SCANCODE_E, KMOD_LCTRL | KMOD_LALT, KeyDown::kText, 0, 0},
      {"space types", ' ', SDL_SCANCODE_SPACE, 0, KeyDown::kText, 0, 0},
      {"Alt-Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, KeyDown::kFullscreen, 0, 0},
  };
  // EXPECT does not stop the loop, so every case is checked even after a mismatch, and the name on
  // each message tells which row failed.
  for (const Case& c : cases) {
    const KeyDown k = window::MapKeyDown(c.sym, c.code, c.mod);
    EXPECT_EQ(k.kind, c.kind) << c.name;
    EXPECT_EQ(k.ch, c.ch) << c.name;
    EXPECT_EQ(k.scan, c.scan) << c.name;
  }
}

// Caps, Num and Scroll Lock each name their pc status bit in lock and come back as kLock; Scroll
// Lock with Ctrl is a break instead, as the table above shows.
TEST(WindowKeys, LockKeysNameTheirStatusBit) {
  EXPECT_EQ(window::MapKeyDown(SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 0).lock, pc::kCapsLock);
  EXPECT_EQ(window::MapKeyDown(SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, 0).lock, pc::kNumLock);
  EXPECT_EQ(window::MapKeyDown(SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, 0).lock, pc::kScrollLock);
  EXPECT_EQ(window::MapKeyDown(SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 0).kind, KeyDown::kLock);
}

// PcScan gives the scan code of the physical key a character is typed on: A is 0x1E, 1 is 0x02, 0
// is 0x0B. F1, which types nothing, gets 0 here although MapKeyDown gives it 59.
TEST(WindowKeys, TypedCharactersCarryTheScanCodeOfTheirKey) {
  EXPECT_EQ(window::PcScan(SDL_SCANCODE_A), 0x1E);
  EXPECT_EQ(window::PcScan(SDL_SCANCODE_Z), 0x2C);
  EXPECT_EQ(window::PcScan(SDL_SCANCODE_1), 0x02);
  EXPECT_EQ(window::PcScan(SDL_SCANCODE_0), 0x0B);
  EXPECT_EQ(window::PcScan(SDL_SCANCODE_SPACE), 0x39);
  EXPECT_EQ(window::PcScan(SDL_SCANCODE_SLASH), 0x35);
  EXPECT_EQ(window::PcScan(SDL_SCANCODE_F1), 0);
}

// MapText turns UTF-8 text into code page 437 bytes: ASCII passes through, accented letters and ½
// take their 437 codes, and a character with no 437 glyph is dropped rather than replaced.
TEST(WindowKeys, TextArrivesAsCodePage437) {
  EXPECT_EQ(window::MapText("a"), "a");
  EXPECT_EQ(window::MapText("Zé!"), "Z\x82!");
  EXPECT_EQ(window::MapText("äÜñ½"), "\x84\x9A\xA4\xAB");
  EXPECT_EQ(window::MapText("字x"), "x");  // no glyph for it in code page 437
  EXPECT_EQ(window::MapText("⌂"), "\x7F");
}

// Fit centres the picture in a w by h window. A whole multiple of 720 by 540 is used when one
// fits: 2160x1200 takes 1440x1080 at 360, 60, since the triple's height of 1620 is too tall. When
// even 720x540 does not fit, the picture shrinks to the largest 4:3 size: 700x300 gives 400x300 at
// 150, 0.
TEST(WindowPicture, WholeMultiplesOf4By3WhereTheyFitElseShrunk) {
  struct FitCase {
    int w, h;
    SDL_Rect want;
  };
  for (const FitCase& c : {FitCase{720, 540, {0, 0, 720, 540}}, FitCase{1440, 1080, {0, 0, 1440, 1080}},
                           FitCase{1000, 600, {140, 30, 720, 540}}, FitCase{1920, 1080, {240, 0, 1440, 1080}},
                           FitCase{2160, 1200, {360, 60, 1440, 1080}}, FitCase{640, 480, {0, 0, 640, 480}},
                           FitCase{700, 300, {150, 0, 400, 300}}}) {
    SDL_Rect r = window::Fit(c.w, c.h);
    EXPECT_EQ((std::array{r.x, r.y, r.w, r.h}), (std::array{c.want.x, c.want.y, c.want.w, c.want.h}))
        << c.w << "x" << c.h;
  }
}

// Sharp scaling: every source line ends up with the same weight (within a quarter
// of an output line; nearest-pixel gives some lines twice the others), and a whole
// multiple is pure repetition with no blend.
TEST(WindowPicture, EveryScanLineGetsTheSameWeight) {
  struct Size {
    int source, out;
    double spread;  // the most the weights may differ
  };
  // 400 to 800, 400 to 1200 and 720 to 1440 are whole multiples, so every inner line must get
  // exactly 2 or 3 output lines; the other sizes may spread by 0.3.
  for (const Size& c : {Size{400, 540, 0.3}, Size{400, 1080, 0.3}, Size{720, 1000, 0.3}, Size{400, 800, 0.0},
                        Size{400, 1200, 0.0}, Size{720, 1440, 0.0}}) {
    // One tap per output line: it blends source line first with the next one by weight out of 256,
    // where weight 0 means first alone.
    const std::vector<window::Tap> taps = window::SharpTaps(c.source, c.out);
    ASSERT_EQ(taps.size(), static_cast<size_t>(c.out));
    std::vector<double> weight(static_cast<size_t>(c.source));
    for (const window::Tap& t : taps) {
      ASSERT_GE(t.first, 0);
      // A blended tap needs a line after first, so first may be the last line only when its weight
      // is 0.
      ASSERT_LT(t.first + (t.weight ? 1 : 0), c.source);
      // Each output line shares out a total weight of 1, so the weights over all source lines sum
      // to out.
      weight[static_cast<size_t>(t.first)] += (256 - t.weight) / 256.0;
      if (t.weight) weight[static_cast<size_t>(t.first) + 1] += t.weight / 256.0;
    }
    // The first and last lines lose or gain a little at the picture's edges.
    const auto [low, high] = std::minmax_element(weight.begin() + 1, weight.end() - 1);
    EXPECT_LE(*high - *low, c.spread + 1e-9) << c.source << " to " << c.out;
    // Inner lines should average out/source output lines each, for example 1.35 for 400 to 540.
    EXPECT_NEAR(*low, double(c.out) / c.source, 0.3) << c.source << " to " << c.out;
  }
}

// 16 frames at 70 Hz is 16/70 s, 228571 microseconds rounded down. The cursor is on for the first
// period and off for the next, so it turns off at exactly 228571 and back on at 457142, twice
// that.
TEST(WindowCursor, BlinksEvery16FramesOf70Hz) {
  EXPECT_EQ(vga::kBlinkMicros, 228571u);
  EXPECT_TRUE(vga::CursorBlinkOn(0));
  EXPECT_TRUE(vga::CursorBlinkOn(228570));
  EXPECT_FALSE(vga::CursorBlinkOn(228571));
  EXPECT_FALSE(vga::CursorBlinkOn(457141));
  EXPECT_TRUE(vga::CursorBlinkOn(457142));
}

}  // namespace
