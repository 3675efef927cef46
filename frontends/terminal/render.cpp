#include "frontends/terminal/render.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/cp437.h"

namespace terminal {
namespace {

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; }
int Red(uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xFF); }
int Green(uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xFF); }
int Blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

int Distance(uint32_t a, uint32_t b) {
  int dr = Red(a) - Red(b), dg = Green(a) - Green(b), db = Blue(a) - Blue(b);
  return dr * dr + dg * dg + db * db;
}

uint32_t DacColour(const uint8_t* dac, uint8_t pc_colour) {
  const uint8_t* e = dac + pc::kAttributePalette[pc_colour] * 3;
  return Rgb(Component8(e[0]), Component8(e[1]), Component8(e[2]));
}

// The nearest entry of the 256-colour cube (16-231) or grey ramp (232-255); the
// first 16 are left out because each terminal has its own idea of them.
uint32_t Nearest256(uint32_t rgb) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    return best;
  };
  int r = level(Red(rgb)), g = level(Green(rgb)), b = level(Blue(rgb));
  uint32_t cube = static_cast<uint32_t>(16 + 36 * r + 6 * g + b);
  uint32_t cube_rgb =
      Rgb(static_cast<uint8_t>(kLevels[r]), static_cast<uint8_t>(kLevels[g]), static_cast<uint8_t>(kLevels[b]));
  int grey_level = (Red(rgb) + Green(rgb) + Blue(rgb)) / 3;
  int k = std::clamp((grey_level - 8 + 5) / 10, 0, 23);
  auto grey = static_cast<uint8_t>(8 + 10 * k);
  if (Distance(rgb, Rgb(grey, grey, grey)) < Distance(rgb, cube_rgb)) return static_cast<uint32_t>(232 + k);
  return cube;
}

// The nearest of the 16 standard text colours, as a terminal colour index.
uint32_t Nearest16(uint32_t rgb) {
  uint8_t best = 0;
  int best_distance = INT_MAX;
  for (uint8_t c = 0; c < 16; ++c) {
    int d = Distance(rgb, DacColour(pc::StandardPalette(), c));
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return AnsiIndex(best);
}

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

bool Blank(uint8_t ch) { return ch == ' ' || ch == 0; }

// The PC hides the cursor with bit 13 of its shape, or a start line below the end line.
bool CursorVisible(uint16_t shape) {
  return (shape & pc::kCursorHiddenBit) == 0 && (shape >> 8 & 0x1F) <= (shape & 0x1F);
}

}  // namespace

const char* ModeName(ColourMode mode) {
  switch (mode) {
    case ColourMode::kPalette: return "palette";
    case ColourMode::kTrueColour: return "truecolour";
    case ColourMode::k256: return "256-colour";
    case ColourMode::k16: return "16-colour";
  }
  return "?";
}

Screen MachineScreen() {
  return {pc::TextMemory(), pc::Dac(), pc::CursorColumn0(), pc::CursorRow0(), pc::CursorShape()};
}

uint8_t Component8(uint8_t six_bit) { return static_cast<uint8_t>((six_bit & 63) * 255 / 63); }

uint8_t AnsiIndex(uint8_t pc_colour) {
  return static_cast<uint8_t>((pc_colour & 8) | (pc_colour & 1) << 2 | (pc_colour & 2) | (pc_colour & 4) >> 2);
}

Renderer::Renderer(ColourMode mode, const Profile& profile, Glyphs glyphs)
    : mode_(mode), profile_(&profile), glyphs_(glyphs) {}

char AsciiGlyph(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  char32_t c = cp437::ToUnicode(ch);
  if (c == 0x2500 || c == 0x2550) return '-';
  if (c == 0x2502 || c == 0x2551) return '|';
  if (c >= 0x2500 && c < 0x2580) return '+';
  if ((c >= 0x2580 && c < 0x25A0) || ch == 0xFE) return '#';
  switch (ch) {
    case 0x00: return ' ';
    case 0x10:
    case 0x1A: return '>';
    case 0x11:
    case 0x1B: return '<';
    case 0x18:
    case 0x1E: return '^';
    case 0x19:
    case 0x1F: return 'v';
    case 0xF9:
    case 0xFA: return '.';
    default: return c < 0x80 ? static_cast<char>(c) : '*';
  }
}

void Renderer::Invalidate() {
  cells_valid_ = palette_valid_ = sgr_valid_ = false;
  row0_ = column0_ = -1;
  cursor_visible_ = cursor_style_ = -1;
}

void Renderer::SetMode(ColourMode mode) {
  mode_ = mode;
  Invalidate();
}

// The colour key of each PC colour for this frame. In palette mode the keys are
// fixed terminal indices and the DAC travels as palette updates instead.
std::array<uint32_t, 16> Renderer::ColourKeys(const Screen& s) const {
  std::array<uint32_t, 16> keys{};
  for (uint8_t c = 0; c < 16; ++c) {
    uint32_t rgb = DacColour(s.dac, c);
    switch (mode_) {
      case ColourMode::kPalette: keys[c] = AnsiIndex(c); break;
      case ColourMode::kTrueColour: keys[c] = rgb; break;
      case ColourMode::k256: keys[c] = Nearest256(rgb); break;
      case ColourMode::k16: keys[c] = Nearest16(rgb); break;
    }
  }
  return keys;
}

// One command per changed entry: st 0.9 applies only the first pair of a longer one
// and alacritty 0.11 drops one with more than 16 parameters. rxvt-unicode redraws
// the whole screen for each command, so it gets all pairs in one.
void Renderer::RenderPalette(const Screen& s, std::string& out) {
  if (mode_ != ColourMode::kPalette) return;
  std::array<uint32_t, 16> palette{};
  for (uint8_t c = 0; c < 16; ++c) palette[AnsiIndex(c)] = DacColour(s.dac, c);
  const bool joined = profile_->palette == PaletteDialect::kOscJoined;
  bool sent = false;
  for (int t = 0; t < 16; ++t) {
    uint32_t rgb = palette[static_cast<size_t>(t)];
    if (palette_valid_ && rgb == palette_sent_[static_cast<size_t>(t)]) continue;
    if (!joined) {
      AppendPaletteEntry(out, *profile_, t, rgb);
    } else {
      out += sent ? ";" : seq::kSetPaletteEntry;
      out += std::to_string(t) + ";";
      AppendRgb(out, rgb);
    }
    sent = true;
  }
  if (sent && joined) out += seq::kSt;
  if (sent && profile_->palette != PaletteDialect::kConsole) out += seq::kPaletteTrailer;
  palette_sent_ = palette;
  palette_valid_ = true;
}

void Renderer::AppendColour(std::string& out, uint32_t key, bool background) const {
  switch (mode_) {
    case ColourMode::kPalette:
    case ColourMode::k16:
      if (key >= 8 && profile_->bright == BrightDialect::kBold) key &= 7;  // bold makes it bright
      AppendNumber(out, static_cast<int>((key < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (key & 7)));
      return;
    case ColourMode::k256:
      out += background ? "48;5;" : "38;5;";
      AppendNumber(out, static_cast<int>(key));
      return;
    case ColourMode::kTrueColour:
      out += background ? "48;2;" : "38;2;";
      AppendNumber(out, Red(key));
      out += ';';
      AppendNumber(out, Green(key));
      out += ';';
      AppendNumber(out, Blue(key));
      return;
  }
}

void Renderer::MoveTo(std::string& out, int row0, int column0) {
  if (row0 == row0_ && column0 == column0_) return;
  out += seq::kCsi;
  if (row0 == row0_ && column0_ >= 0 && column0 > column0_) {
    if (column0 - column0_ > 1) AppendNumber(out, column0 - column0_);
    out += 'C';
  } else {
    if (row0 > 0 || column0 > 0) AppendNumber(out, row0 + 1);
    if (column0 > 0) {
      out += ';';
      AppendNumber(out, column0 + 1);
    }
    out += 'H';
  }
  row0_ = row0;
  column0_ = column0;
}

void Renderer::Render(const Screen& s, std::string& out) {
  RenderPalette(s, out);
  // A cursor that goes away goes before the cells are drawn, one that shows comes after.
  bool visible = CursorVisible(s.cursor_shape);
  if (!visible && cursor_visible_ != 0) {
    out += seq::kHideCursor;
    cursor_visible_ = 0;
  }
  RenderCells(s, ColourKeys(s), out);
  if (visible) RenderCursor(s, out);
}

void Renderer::RenderCells(const Screen& s, const std::array<uint32_t, 16>& keys, std::string& out) {
  for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
    uint8_t ch = s.cells[i * 2], attr = s.cells[i * 2 + 1];
    Cell want{Blank(ch) ? uint8_t{' '} : ch, keys[attr & 15], keys[attr >> 4 & 7], (attr & 0x80) != 0};
    if (want.ch == ' ') {  // a blank shows only its background
      want.fg = kAny;
      want.blink = false;
    }
    Cell& shown = shown_[static_cast<size_t>(i)];
    if (cells_valid_ && shown.ch == want.ch && shown.bg == want.bg &&
        (want.fg == kAny || (shown.fg == want.fg && shown.blink == want.blink)))
      continue;
    MoveTo(out, i / pc::kColumns, i % pc::kColumns);
    AppendSgr(want, out);
    switch (glyphs_) {
      case Glyphs::kUtf8: cp437::AppendUtf8(out, cp437::ToUnicode(want.ch)); break;
      // The control range has no glyph byte: those few are drawn as in ASCII.
      case Glyphs::kCp437:
        out += want.ch >= 0x20 && want.ch != 0x7F ? static_cast<char>(want.ch) : AsciiGlyph(want.ch);
        break;
      case Glyphs::kAscii: out += AsciiGlyph(want.ch); break;
    }
    shown = want;
    // Past the last column the terminal's cursor waits to wrap: its place is unknown.
    if (++column0_ >= pc::kColumns) column0_ = -1;
  }
  cells_valid_ = true;
}

// Only the attributes that differ from what the terminal has now.
void Renderer::AppendSgr(const Cell& want, std::string& out) {
  std::string sgr;
  auto add = [&sgr] {
    if (!sgr.empty()) sgr += ';';
  };
  const bool bold = profile_->bright == BrightDialect::kBold && want.fg != kAny && want.fg >= 8 &&
                    (mode_ == ColourMode::kPalette || mode_ == ColourMode::k16);
  // The oldest terminals have no SGR 22: bold goes off only with everything else.
  if (want.fg != kAny && sgr_bold_ && !bold) sgr_valid_ = false;
  if (!sgr_valid_) {
    sgr += '0';  // from a known state: all attributes off
    sgr_fg_ = kAny;
    sgr_bg_ = kAny;
    sgr_blink_ = sgr_bold_ = false;
    sgr_valid_ = true;
  }
  if (bold && !sgr_bold_) {
    add();
    sgr += '1';
    sgr_bold_ = true;
  }
  if (want.fg != kAny && want.fg != sgr_fg_) {
    add();
    AppendColour(sgr, want.fg, false);
    sgr_fg_ = want.fg;
  }
  if (want.bg != sgr_bg_) {
    add();
    AppendColour(sgr, want.bg, true);
    sgr_bg_ = want.bg;
  }
  if (want.fg != kAny && want.blink != sgr_blink_) {
    add();
    sgr += want.blink ? "5" : "25";
    sgr_blink_ = want.blink;
  }
  if (sgr.empty()) return;
  out += seq::kCsi;
  out += sgr;
  out += 'm';
}

void Renderer::RenderCursor(const Screen& s, std::string& out) {
  int start = s.cursor_shape >> 8 & 0x1F, end = s.cursor_shape & 0x1F;
  MoveTo(out, std::min<int>(s.cursor_row0, pc::kRows - 1), std::min<int>(s.cursor_column0, pc::kColumns - 1));
  int style = end - start >= 2 ? 1 : 0;  // a block, or the underline
  if (style != cursor_style_) {
    switch (profile_->cursor) {
      case CursorDialect::kNone: break;
      case CursorDialect::kDecscusr: out += style ? seq::kBlockCursor : seq::kUnderlineCursor; break;
      case CursorDialect::kConsole: out += style ? seq::kConsoleBlockCursor : seq::kConsoleUnderlineCursor; break;
    }
    cursor_style_ = style;
  }
  if (cursor_visible_ != 1) {
    out += seq::kShowCursor;
    cursor_visible_ = 1;
  }
}

}  // namespace terminal
