#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "frontends/terminal/render.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "tests/vterm_screen.h"

namespace {

using terminal::ColourMode;
using terminal::Renderer;

struct Machine {
  std::array<uint8_t, pc::kScreenBytes> cells{};
  std::array<uint8_t, pc::kDacBytes> dac{};
  uint8_t column0 = 0, row0 = 23;
  uint16_t shape = 0x2000;

  Machine() {
    std::memcpy(dac.data(), pc::StandardPalette(), dac.size());
    // Every byte 0-255 in every attribute: byte i of the screen, attribute by column and row.
    for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
      cells[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(i);
      cells[static_cast<size_t>(i) * 2 + 1] = static_cast<uint8_t>(i * 7 + i / 80);
    }
  }
  terminal::Screen Screen() const { return {cells.data(), dac.data(), column0, row0, shape}; }
  uint8_t Attr(int i) const { return cells[static_cast<size_t>(i) * 2 + 1]; }
  uint32_t Rgb(uint8_t pc_colour) const {
    const uint8_t* e = dac.data() + pc::kAttributePalette[pc_colour] * 3;
    return uint32_t{terminal::Component8(e[0])} << 16 | uint32_t{terminal::Component8(e[1])} << 8 |
           terminal::Component8(e[2]);
  }
  void Scale(int step) {  // one step of a fade towards black
    for (auto& v : dac) v = static_cast<uint8_t>(v > step ? v - step : 0);
  }
};

// No byte of the cell memory may reach the terminal as a control: the only
// C0 byte sent is ESC, starting a sequence.
void ExpectNoRawControls(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B) {
      ASSERT_LT(i + 1, out.size());
      EXPECT_NE(std::string_view("[]\\78").find(out[i + 1]), std::string_view::npos) << "at " << i;
      continue;
    }
    EXPECT_FALSE(b < 0x20 || b == 0x7F) << "control byte " << int(b) << " at " << i;
  }
}

bool Blank(uint8_t ch) { return ch == 0 || ch == ' '; }

// The machine's screen drawn by a renderer into a terminal, one frame at a time.
struct Drawn {
  Machine m;
  Renderer r;
  VtScreen vt;
  explicit Drawn(ColourMode mode = ColourMode::kTrueColour) : r(mode, terminal::kXtermProfile) {}
  // Renders the machine as it is now; returns what was sent, once the terminal has it.
  std::string Frame() {
    std::string out;
    r.Render(m.Screen(), out);
    vt.Feed(out);
    return out;
  }
};

TEST(TerminalRenderer, TrueColourShowsEveryGlyphAndColour) {
  Drawn d;
  ExpectNoRawControls(d.Frame());
  const Machine& m = d.m;
  const VtScreen& vt = d.vt;
  for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
    int row = i / 80, col = i % 80;
    auto ch = static_cast<uint8_t>(i);
    SCOPED_TRACE(testing::Message() << "cell " << i);
    EXPECT_EQ(vt.Glyph(row, col), Blank(ch) ? U' ' : cp437::ToUnicode(ch));
    EXPECT_EQ(vt.Bg(row, col), m.Rgb(m.Attr(i) >> 4 & 7));
    if (!Blank(ch)) {
      EXPECT_EQ(vt.Fg(row, col), m.Rgb(m.Attr(i) & 15));
      EXPECT_EQ(vt.Cell(row, col).attrs.blink, (m.Attr(i) & 0x80) ? 1u : 0u);
    }
  }
}

TEST(TerminalRenderer, SendsOnlyWhatChanged) {
  Drawn d;
  d.Frame();
  EXPECT_EQ(d.Frame(), "");

  d.m.cells[(10 * 80 + 40) * 2] = 0xDB;
  d.m.cells[(10 * 80 + 40) * 2 + 1] = 0x1E;
  d.m.cells[(24 * 80 + 79) * 2] = 'Z';
  EXPECT_LT(d.Frame().size(), 100u);  // two moves, two colour changes, two glyphs
  const VtScreen& vt = d.vt;
  EXPECT_EQ(vt.Glyph(10, 40), U'█');
  EXPECT_EQ(vt.Fg(10, 40), 0xFFFF55u);
  EXPECT_EQ(vt.Bg(10, 40), 0x0000AAu);
  EXPECT_EQ(vt.Glyph(24, 79), U'Z');
  EXPECT_EQ(vt.Glyph(10, 41), cp437::ToUnicode(static_cast<uint8_t>(10 * 80 + 41)));
}

TEST(TerminalRenderer, CursorFollowsTheMachine) {
  Drawn d;
  Machine& m = d.m;
  const VtScreen& vt = d.vt;
  d.Frame();
  EXPECT_FALSE(vt.cursor_visible);

  m.shape = 0x0607;
  m.column0 = 12;
  m.row0 = 7;
  d.Frame();
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_EQ(vt.CursorPos().row, 7);
  EXPECT_EQ(vt.CursorPos().col, 12);

  m.shape = 0x0007;  // a block
  m.column0 = 0;
  m.row0 = 24;
  d.Frame();
  EXPECT_EQ(vt.cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_EQ(vt.CursorPos().row, 24);
  EXPECT_EQ(vt.CursorPos().col, 0);

  m.shape = 0x2607;
  d.Frame();
  EXPECT_FALSE(vt.cursor_visible);
}

// "4;0;rgb:rr/gg/bb;1;..." into the 16 colours, indexed by terminal colour.
void ParseOsc4(const std::string& osc, std::array<uint32_t, 16>& colours) {
  size_t pos = 2;
  while (pos < osc.size()) {
    int index = 0;
    unsigned r = 0, g = 0, b = 0;
    int used = 0;
    if (std::sscanf(osc.c_str() + pos, "%d;rgb:%2x/%2x/%2x%n", &index, &r, &g, &b, &used) != 4) break;
    if (index >= 0 && index < 16) colours[static_cast<size_t>(index)] = r << 16 | g << 8 | b;
    pos += static_cast<size_t>(used) + 1;
  }
}

// The palette the terminal has after all OSC 4 commands so far.
std::array<uint32_t, 16> PaletteOf(const VtScreen& vt) {
  std::array<uint32_t, 16> colours{};
  colours.fill(0xFFFFFFFF);
  for (const std::string& osc : vt.oscs) ParseOsc4(osc, colours);
  return colours;
}

TEST(TerminalRenderer, PaletteModeFadesWithOnePaletteUpdatePerFrame) {
  Drawn d(ColourMode::kPalette);
  Machine& m = d.m;
  const VtScreen& vt = d.vt;
  ExpectNoRawControls(d.Frame());
  // One command per entry: st 0.9 applies only the first pair of one, alacritty 0.11
  // drops one of more than 16 parameters.
  ASSERT_EQ(vt.oscs.size(), 16u);
  for (const std::string& osc : vt.oscs) EXPECT_EQ(std::count(osc.begin(), osc.end(), ';'), 2) << osc;
  auto palette = PaletteOf(vt);
  for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
    int row = i / 80, col = i % 80;
    uint8_t fg = m.Attr(i) & 15, bg = m.Attr(i) >> 4 & 7;
    SCOPED_TRACE(testing::Message() << "cell " << i);
    EXPECT_EQ(VtScreen::Index(vt.Cell(row, col).bg), terminal::AnsiIndex(bg));
    if (!Blank(static_cast<uint8_t>(i))) {
      EXPECT_EQ(VtScreen::Index(vt.Cell(row, col).fg), terminal::AnsiIndex(fg));
    }
  }
  for (uint8_t c = 0; c < 16; ++c) EXPECT_EQ(palette[terminal::AnsiIndex(c)], m.Rgb(c)) << int(c);

  // A fade frame: the cells stay; palette commands, then a trailer that moves
  // nothing, since xterm 379 applies a palette change only once more output follows.
  for (int step = 1; step <= 63; step += 31) {
    m.Scale(step);
    size_t before = vt.oscs.size();
    std::string out = d.Frame();
    ASSERT_TRUE(out.starts_with("\x1b]4;"));
    EXPECT_TRUE(
        out.ends_with("\x1b\\\x1b"
                      "7\x1b"
                      "8"))
        << testing::PrintToString(out);
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << "nothing but the palette";
    EXPECT_LE(out.size(), 400u);
    EXPECT_LE(vt.oscs.size() - before, 16u);
    palette = PaletteOf(vt);
    for (uint8_t c = 0; c < 16; ++c) EXPECT_EQ(palette[terminal::AnsiIndex(c)], m.Rgb(c)) << int(c);
  }
}

// The Linux console has its own palette commands, which need no trailer; a frame
// that changes nothing sends nothing.
TEST(TerminalRenderer, LinuxConsolePaletteCommands) {
  Machine m;
  Renderer r(ColourMode::kPalette, terminal::kConsoleProfile);
  std::string first;
  r.Render(m.Screen(), first);
  EXPECT_TRUE(first.starts_with("\x1b]P0000000\x1b]P1aa0000\x1b]P200aa00\x1b]P3aa5500\x1b]P40000aa"))
      << testing::PrintToString(first.substr(0, 60));
  EXPECT_NE(first.find("\x1b]Pfffffff"), std::string::npos);
  m.Scale(63);
  std::string black;
  r.Render(m.Screen(), black);
  EXPECT_EQ(black,
            "\x1b]P1000000\x1b]P2000000\x1b]P3000000\x1b]P4000000\x1b]P5000000\x1b]P6000000"
            "\x1b]P7000000\x1b]P8000000\x1b]P9000000\x1b]Pa000000\x1b]Pb000000\x1b]Pc000000"
            "\x1b]Pd000000\x1b]Pe000000\x1b]Pf000000");
  std::string again;
  r.Render(m.Screen(), again);
  EXPECT_EQ(again, "");
}

// A terminal that reads another code set than UTF-8 gets plain ASCII: no byte of
// 0x80 or above, which it could take for a control (0x9B is CSI there).
TEST(TerminalRenderer, AsciiWhereTheLocaleIsNotUtf8) {
  Machine m;
  Renderer r(ColourMode::k16, terminal::kXtermProfile, terminal::Glyphs::kAscii);
  std::string out;
  r.Render(m.Screen(), out);
  for (char c : out) EXPECT_LT(static_cast<uint8_t>(c), 0x80);
  EXPECT_EQ(terminal::AsciiGlyph(0xC4), '-');
  EXPECT_EQ(terminal::AsciiGlyph(0xBA), '|');
  EXPECT_EQ(terminal::AsciiGlyph(0xC9), '+');
  EXPECT_EQ(terminal::AsciiGlyph(0xB1), '#');
  EXPECT_EQ(terminal::AsciiGlyph(0xDB), '#');
  EXPECT_EQ(terminal::AsciiGlyph('Q'), 'Q');
  VtScreen vt;
  vt.Feed(out);
  EXPECT_EQ(vt.Row(0).substr(65, 10), "ABCDEFGHIJ");
}

// A terminal that reads code page 437 gets each glyph as its own byte, the control
// range aside: those bytes would act, so they are drawn as in ASCII.
TEST(TerminalRenderer, CodePage437BytesWhereTheTerminalReadsThem) {
  Machine m;
  Renderer r(ColourMode::k16, terminal::kXtermProfile, terminal::Glyphs::kCp437);
  std::string out;
  r.Render(m.Screen(), out);
  ExpectNoRawControls(out);
  // Row 2 holds bytes 160-239: box lines, shades and blocks among them, sent as themselves.
  for (int ch : {0xB0, 0xC9, 0xCD, 0xDB, 0x9B, 0x80})
    EXPECT_NE(out.find(static_cast<char>(ch)), std::string::npos) << int(ch);
  EXPECT_EQ(out.find("\xe2\x95\x94"), std::string::npos) << "no UTF-8";
}

TEST(TerminalRenderer, FallbackModesPickNearColours) {
  for (ColourMode mode : {ColourMode::k256, ColourMode::k16}) {
    Drawn d(mode);
    ExpectNoRawControls(d.Frame());
    const Machine& m = d.m;
    const VtScreen& vt = d.vt;
    for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
      if (Blank(static_cast<uint8_t>(i))) continue;
      int row = i / 80, col = i % 80;
      int index = VtScreen::Index(vt.Cell(row, col).fg);
      uint8_t fg = m.Attr(i) & 15;
      if (mode == ColourMode::k16) {
        EXPECT_EQ(index, terminal::AnsiIndex(fg)) << "cell " << i;
      } else {
        // Within one step of the 256-colour cube of the DAC colour.
        ASSERT_GE(index, 16) << "cell " << i;
        uint32_t want = m.Rgb(fg), got = vt.Fg(row, col);
        for (int shift : {16, 8, 0})
          EXPECT_LE(std::abs(int(want >> shift & 255) - int(got >> shift & 255)), 40) << "cell " << i;
      }
    }
  }
}

TEST(TerminalRenderer, TrueColourFadeFrameIsNoMoreThanARepaint) {
  Drawn d;
  std::string first = d.Frame();
  d.m.Scale(1);
  EXPECT_LE(d.Frame().size(), first.size());
  EXPECT_EQ(d.vt.Fg(0, 1), d.m.Rgb(d.m.Attr(1) & 15));
  EXPECT_EQ(d.vt.Bg(24, 79), d.m.Rgb(d.m.Attr(1999) >> 4 & 7));
}

}  // namespace

namespace {

// One restore sequence for every way out: each mode as the terminal reported it and
// each palette entry as it answered; what it did not say goes back to its default,
// then to what was saved where the terminal can save modes.
TEST(RestoreSequence, PutsBackWhatTheTerminalReported) {
  using namespace terminal;
  Changes reported;
  reported.palette = true;
  reported.found.entries[1] = "rgb:1212/3434/5656";
  reported.found.modes = {kSet, kReset, kAlwaysReset};  // keypad, Alt as Escape, bracketed paste
  reported.found.cursor_visible = kSet;
  std::string entries = "\x1b]104;0\x1b\\\x1b]4;1;rgb:1212/3434/5656\x1b\\";
  for (int i = 2; i < 16; ++i) entries += "\x1b]104;" + std::to_string(i) + "\x1b\\";
  EXPECT_EQ(RestoreSequence(reported), entries + "\x1b[0m\x1b[0 q\x1b[?25h\x1b=\x1b[?1036l");

  Changes silent;
  silent.found.cursor_visible = kReset;  // the cursor was hidden: it stays so
  EXPECT_EQ(RestoreSequence(silent), "\x1b[0m\x1b[0 q\x1b>\x1b[?1036l\x1b[?2004l\x1b[?66;1036;2004r");
  EXPECT_EQ(ModesOn(silent), "\x1b[?66;1036;2004s\x1b=\x1b[?1036h\x1b[?2004h");

  Changes console;
  console.profile = &kConsoleProfile;
  console.palette = true;
  EXPECT_EQ(RestoreSequence(console), "\x1b]R\x1b[0m\x1b[?0c\x1b[?25h\x1b>\x1b[?1036l\x1b[?2004l\x1b[?66;1036;2004r");
  EXPECT_EQ(FoundQueries(kConsoleProfile), "") << "the console prints what it does not know";
  for (int i = 0; i < 16; ++i) console.found.entries[static_cast<size_t>(i)] = i == 1 ? "rgb:12/34/56" : "rgb:00/00/00";
  EXPECT_TRUE(RestoreSequence(console).starts_with("\x1b]P0000000\x1b]P1123456\x1b]P2000000"))
      << "the console's palette as it was read";
}

TEST(RestoreSequence, ReadsEachAnswerInItsForm) {
  terminal::Found f;
  terminal::ReadFound(
      "\x1b]4;0;rgb:0000/0000/0000\x1b\\"
      "\x1b]4;1;rgb:12/34/56\a"
      "\x1b]4;2;rgb:ffff/0000/0000\x1b"  // rxvt-unicode's lone ESC
      "\x1b]4;3;junk\x1b\\"
      "\x1b]11;rgb:aaaa/bbbb/cccc\x1b\\"
      "\x1b[?66;2$y\x1b[?1036;1$y\x1b[?2004;0$y\x1b[?25;1$y\x1b[?62;22c",
      f);
  EXPECT_EQ(f.entries[0], "rgb:0000/0000/0000");
  EXPECT_EQ(f.entries[1], "rgb:12/34/56");
  EXPECT_EQ(f.entries[2], "rgb:ffff/0000/0000");
  EXPECT_EQ(f.entries[3], "");
  EXPECT_EQ(f.foreground, "");
  EXPECT_EQ(f.background, "rgb:aaaa/bbbb/cccc");
  EXPECT_EQ(f.modes[0], terminal::kReset);
  EXPECT_EQ(f.modes[1], terminal::kSet);
  EXPECT_EQ(f.modes[2], terminal::kUnknown);
  EXPECT_EQ(f.cursor_visible, terminal::kSet);
}

// A terminal with only the eight SGR colours and bold (a caller's ANSI terminal): bright
// foregrounds are bold, no SGR 90-107, and bold goes off only with a full reset.
TEST(TerminalRenderer, BrightByBoldWithoutAixtermColours) {
  using namespace terminal;
  constexpr Profile kEightColours{
      "eight", KeyDialect::kXterm, PaletteDialect::kNone, CursorDialect::kNone, BrightDialect::kBold, false, 0,
      false,   ColourMode::k16,    Glyphs::kCp437};
  Machine m;
  Renderer r(ColourMode::k16, kEightColours);  // UTF-8, as the screen below reads it
  std::string out;
  r.Render(m.Screen(), out);
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    for (const char* bright : {";9", "[9", ";10", "[10", ";22", "[22"})
      EXPECT_EQ(out.substr(at, end - at).find(bright), std::string::npos) << out.substr(at, end - at + 1);
  }
  VtScreen vt;
  vt.Feed(out);
  for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
    if (Blank(static_cast<uint8_t>(i)) || i == 255) continue;
    uint8_t ansi = AnsiIndex(m.Attr(i) & 15);
    VTermScreenCell cell = vt.Cell(i / 80, i % 80);
    EXPECT_EQ(VtScreen::Index(cell.fg), ansi & 7) << "cell " << i;
    EXPECT_EQ(cell.attrs.bold != 0, ansi >= 8) << "cell " << i;
  }
}

}  // namespace
