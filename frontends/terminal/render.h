#pragma once
// Draws the emulated 80x25 screen on a terminal with escape sequences, sending
// only what differs from what the terminal already shows.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontends/terminal/profile.h"
#include "platform/pc.h"

namespace terminal {

// The escape sequences the front end sends, named once.
namespace seq {
inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr std::string_view kSt = "\x1b\\";  // ends an operating-system command
inline constexpr std::string_view kResetAttributes = "\x1b[0m";
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kBlockCursor = "\x1b[1 q", kUnderlineCursor = "\x1b[3 q";
inline constexpr std::string_view kDefaultCursor = "\x1b[0 q";
// The Linux console sets its cursor by size instead.
inline constexpr std::string_view kConsoleBlockCursor = "\x1b[?6c", kConsoleUnderlineCursor = "\x1b[?2c";
inline constexpr std::string_view kConsoleDefaultCursor = "\x1b[?0c";
inline constexpr std::string_view kSetPaletteEntry = "\x1b]4;";      // index;rgb:rr/gg/bb, then kSt
inline constexpr std::string_view kResetPaletteEntry = "\x1b]104;";  // index, then kSt
// The Linux console's own palette commands: ESC ] P, the colour's hex digit, rrggbb.
inline constexpr std::string_view kConsoleSetPaletteEntry = "\x1b]P", kConsoleResetPalette = "\x1b]R";
// xterm 379 applies a palette change only once more output follows it: this does nothing else.
inline constexpr std::string_view kPaletteTrailer =
    "\x1b"
    "7\x1b"
    "8";
inline constexpr std::string_view kQueryDeviceAttributes = "\x1b[c";
}  // namespace seq

const char* ModeName(ColourMode mode);

// What the machine shows: cells, DAC and cursor.
struct Screen {
  const uint8_t* cells;  // pc::kScreenBytes: character, attribute
  const uint8_t* dac;    // pc::kDacBytes, 6-bit components
  uint8_t cursor_column0, cursor_row0;
  uint16_t cursor_shape;
};
Screen MachineScreen();

// The plain ASCII stand-in for a code page 437 glyph: lines as + - |, shades as #.
char AsciiGlyph(uint8_t ch);

// A DAC component (0-63) in the terminal's 0-255.
uint8_t Component8(uint8_t six_bit);
// Terminal colour index of a PC colour: the PC has blue in bit 0, terminals red.
uint8_t AnsiIndex(uint8_t pc_colour);

class Renderer {
 public:
  // In a code set other than UTF-8 or code page 437 cells are drawn in plain ASCII,
  // since UTF-8 bytes such as 0x9B would act as controls there.
  Renderer(ColourMode mode, const Profile& profile, Glyphs glyphs = Glyphs::kUtf8);
  // Appends the bytes that bring the terminal from what it shows to the screen s.
  void Render(const Screen& s, std::string& out);
  // The terminal shows something unknown (start, resize): the next Render repaints all.
  void Invalidate();
  void SetMode(ColourMode mode);
  ColourMode mode() const { return mode_; }

 private:
  static constexpr uint32_t kAny = 0xFFFFFFFF;  // a blank shows no foreground
  struct Cell {
    uint8_t ch;
    uint32_t fg, bg;  // colour keys of the mode
    bool blink;
    bool operator==(const Cell&) const = default;
  };
  // The steps of a frame, in the order they are sent.
  std::array<uint32_t, 16> ColourKeys(const Screen& s) const;
  void RenderPalette(const Screen& s, std::string& out);
  void RenderCells(const Screen& s, const std::array<uint32_t, 16>& keys, std::string& out);
  void RenderCursor(const Screen& s, std::string& out);
  void AppendSgr(const Cell& want, std::string& out);
  void AppendColour(std::string& out, uint32_t key, bool background) const;
  void MoveTo(std::string& out, int row0, int column0);

  ColourMode mode_;
  const Profile* profile_;
  Glyphs glyphs_;
  std::array<Cell, pc::kColumns * pc::kRows> shown_{};
  bool cells_valid_ = false;
  std::array<uint32_t, 16> palette_sent_{};  // kPalette: RGB of each terminal colour 0-15
  bool palette_valid_ = false;
  uint32_t sgr_fg_ = kAny, sgr_bg_ = kAny;  // the terminal's current colours
  bool sgr_blink_ = false, sgr_bold_ = false, sgr_valid_ = false;
  int row0_ = -1, column0_ = -1;  // the terminal's cursor; -1 when unknown
  int cursor_visible_ = -1;       // -1 unknown
  int cursor_style_ = -1;
};

}  // namespace terminal
