#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "frontends/headless/headless.h"
#include "screens/screens.h"
#include "shell/shell.h"

namespace {

using headless::Session;

constexpr uint8_t kEsc = 27, kEnter = 13;

// True when the text screen shows the stored image on rows first..last.
bool Shows(const Session& s, const screens::ScreenImage& image, int first = 1, int last = 25) {
  for (int row = first; row <= last; ++row)
    for (int col = 1; col <= 80; ++col) {
      const uint8_t* cell = image.bytes + assets::kScreenHeaderBytes + ((row - 1) * 80 + (col - 1)) * 2;
      if (s.Char(col, row) != cell[0] || s.Attr(col, row) != cell[1]) return false;
    }
  return true;
}

// The selected main-menu item, read off the bar's cells; 0 when no bar is drawn.
int MainMenuBar(const Session& s) {
  int found = 0;
  for (int item = 1; item <= 3; ++item) {
    int row = 8 + item;
    if (s.Char(24, row) == 0xDD && s.Attr(24, row) == 0x7F && s.Attr(28, row) == 0x70 && s.Attr(52, row) == 0x70 &&
        s.Char(56, row) == 0xDE && s.Attr(53, row) == 0x78)
      found = found ? -1 : item;
    else if (s.Attr(24, row) != 0x0F || s.Attr(40, row) != 0x0F || s.Attr(56, row) != 0x0F)
      return -1;
  }
  return found;
}

const char* const kItems[3] = {"APPLY 4  THa qUaRvEl CrEW", "   InFo AbOuT qUaRvEl    ",
                               " Ex\xADT AppLiCaTioN CeNTeR "};

TEST(StartUp, FadesTheDisplayOutThenTheTitleInBehindThePrompt) {
  Session s;
  s.Check([](Session& h) {
    // Start-up fade-out, the black palette, the title's fade-in: one load per retrace.
    ASSERT_GE(h.palette_loads.size(), 128u);
    for (size_t i = 1; i < 128; ++i) EXPECT_GE(h.palette_loads[i].at - h.palette_loads[i - 1].at, 14285u);
    EXPECT_EQ(std::memcmp(h.palette_loads[127].dac.data(), pc::StandardPalette(), 768), 0);
    for (uint8_t v : h.palette_loads[63].dac) EXPECT_EQ(v, 0);
    EXPECT_TRUE(Shows(h, screens::TitleScreen, 1, 24));
    EXPECT_FALSE(pc::CursorVisible());
    EXPECT_EQ(h.Text(32, 25, 17), "\xC4\xC4\xC4 Hit a key \xC4\xC4\xC4");
  });
  s.Key(kEsc);  // consumed by the prompt: the program goes on to the menu
  s.Check([](Session& h) {
    EXPECT_TRUE(Shows(h, screens::MainMenuScreen, 1, 8));
    EXPECT_EQ(MainMenuBar(h), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.Text(28, 9 + i, 25), kItems[i]);
  });
  s.Key(kEsc);
  EXPECT_EQ(s.Run(shell::RunProgram), 0);
}

TEST(PausePrompt, AnimatesFourFramesAndCyclesTheLampsThenRestoresThem) {
  Session s;
  std::vector<std::vector<uint8_t>> frames;
  auto grab = [&frames](Session& h) {
    std::vector<uint8_t> attrs;
    for (int c = 32; c <= 48; ++c) attrs.push_back(h.Attr(c, 25));
    frames.push_back(attrs);
  };
  for (int i = 0; i < 10; ++i) s.Check(grab).Pause(100);
  s.Key('k');
  s.Check([](Session& h) {
    EXPECT_EQ(h.Row(25), std::string(80, ' '));  // the title's own blanks replaced by the main menu's
  });
  s.Key(kEsc);
  pc::KeyboardFlags() = 0;
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  // A check may see a frame twice; the frames shown must run 0, 1, 2, 3, 0, ...
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  ASSERT_GE(frames.size(), 5u);
  EXPECT_EQ(frames[4], frames[0]);
  // Frame k: left lines, "Hit", "a", "key", right lines, as colours.
  const std::vector<uint8_t> want[4] = {
      {0x0F, 0x07, 0x08, 0x08, 0x0B, 0x0B, 0x0B, 0x0B, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x08, 0x07, 0x0F},
      {0x07, 0x0F, 0x07, 0x07, 0x03, 0x03, 0x03, 0x03, 0x0B, 0x0B, 0x03, 0x03, 0x03, 0x03, 0x07, 0x0F, 0x07},
      {0x08, 0x07, 0x0F, 0x0F, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x0B, 0x0B, 0x0B, 0x0F, 0x0F, 0x07, 0x08},
      {0x07, 0x0F, 0x07, 0x07, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x07, 0x07, 0x0F, 0x07},
  };
  for (int k = 0; k < 4; ++k) {
    // Blanks take the attribute in force when they are written; compare the glyph cells only.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 10, 11, 12, 14, 15, 16}) EXPECT_EQ(frames[k][i], want[k][i]) << k << "," << i;
  }
  // Num Lock, Caps Lock, none, Scroll Lock, ... and back to the state at entry.
  ASSERT_GE(s.lamp_states.size(), 5u);
  EXPECT_EQ(s.lamp_states[0], 0x20);
  EXPECT_EQ(s.lamp_states[1], 0x40);
  EXPECT_EQ(s.lamp_states[2], 0x00);
  EXPECT_EQ(s.lamp_states[3], 0x10);
  EXPECT_EQ(s.lamp_states[4], 0x20);
  EXPECT_EQ(s.lamp_states.back(), 0x00);
  EXPECT_EQ(pc::KeyboardFlags(), 0);
}

TEST(PausePrompt, AnExtendedKeyIsConsumedWholeAndCtrlCEndsTheProgram) {
  Session a;
  a.Extended(headless::kF1).Key(kEsc);  // F1 ends the prompt and nothing else; Escape then leaves
  EXPECT_EQ(a.Run(shell::RunProgram), 0);

  Session b;
  b.Pause(300).Key(3);
  EXPECT_EQ(b.Run(shell::RunProgram), 255);
  // "^C" and a line end at the cursor, which stood after the prompt's last cell: the screen scrolled.
  EXPECT_EQ(b.Text(49, 24, 2), "^C");
}

TEST(MainMenu, BarMovesAndWrapsAndOtherKeysDoNothing) {
  Session s;
  s.Key(' ');
  auto expect_bar = [](int item) { return [item](Session& h) { EXPECT_EQ(MainMenuBar(h), item); }; };
  s.Extended(headless::kDown).Check(expect_bar(2));
  s.Extended(headless::kDown).Check(expect_bar(3));
  s.Extended(headless::kDown).Check(expect_bar(1));
  s.Extended(headless::kUp).Check(expect_bar(3));
  std::string before;
  s.Check([&before](Session& h) {
    for (int r = 1; r <= 25; ++r) before += h.Row(r);
  });
  for (uint8_t scan : std::initializer_list<uint8_t>{headless::kLeft, headless::kRight, headless::kHome, headless::kEnd,
                                                     headless::kPgUp, headless::kF11, headless::kF12, uint8_t{0x54},
                                                     uint8_t{0x5E}, uint8_t{0x68}})
    s.Extended(scan);
  s.Text("aZ;D\t");
  s.Key(8).Key(3);  // Ctrl-C read by ReadKey is an ordinary key here
  s.Check([&before](Session& h) {
    std::string after;
    for (int r = 1; r <= 25; ++r) after += h.Row(r);
    EXPECT_EQ(after, before);
    EXPECT_EQ(MainMenuBar(h), 3);
  });
  s.Key(kEnter);  // item 3 leaves
  EXPECT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_TRUE(Shows(s, screens::ClosingScreen, 1, 22));
}

TEST(MainMenu, InformationPageComesBackWithTheBarOnItemTwo) {
  Session s;
  s.Key(' ').Extended(headless::kDown).Key(kEnter).Pause(300);
  s.Check([](Session& h) {
    EXPECT_TRUE(Shows(h, screens::InfoScreen, 1, 24));
    EXPECT_EQ(h.Text(36, 25, 9), "Hit a key");
  });
  s.Key(kEsc);  // consumed by the prompt
  s.Check([](Session& h) { EXPECT_EQ(MainMenuBar(h), 2); });
  s.Key(kEsc);
  EXPECT_EQ(s.Run(shell::RunProgram), 0);
}

TEST(MainMenu, FunctionKeysNeitherRedrawNorMoveTheBar) {
  Session s;
  s.Key(' ').Extended(headless::kDown);
  s.Check([](Session&) { pc::TextMemory()[0] = 'Z'; });  // a redraw would not restore this, a screen change would
  for (uint8_t f = headless::kF1; f <= headless::kF10; ++f) s.Extended(f);
  s.Check([](Session& h) {
    EXPECT_EQ(h.Char(1, 1), 'Z');
    EXPECT_EQ(MainMenuBar(h), 2);
  });
  s.Key(kEsc);
  EXPECT_EQ(s.Run(shell::RunProgram), 0);
}

TEST(ShutDown, ClosingScreenStaysAsStoredWithTheCursorOnRowTwentyThree) {
  Session s;
  size_t loads_before_exit = 0;
  s.Key(' ').Check([&](Session& h) { loads_before_exit = h.palette_loads.size(); }).Key(kEsc);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_TRUE(Shows(s, screens::ClosingScreen));
  EXPECT_EQ(pc::CursorRow0(), 22);
  EXPECT_EQ(pc::CursorColumn0(), 0);
  EXPECT_EQ(pc::ConsoleAttribute(), 7);
  EXPECT_EQ(pc::CursorShape(), 0x0607);
  // Title and main menu: 2 x 128 loads; the closing screen 128 and the start-up palette once more.
  EXPECT_EQ(loads_before_exit, 256u);
  EXPECT_EQ(s.palette_loads.size() - loads_before_exit, 129u);
  EXPECT_EQ(std::memcmp(s.palette_loads.back().dac.data(), pc::StandardPalette(), 768), 0);
}

TEST(Session, BreakDuringTheMenuEndsWith255WithoutTheClosingScreen) {
  Session s;
  s.Key(' ').Pause(3000).Break();
  EXPECT_EQ(s.Run(shell::RunProgram), 255);
  EXPECT_EQ(s.palette_loads.size(), 256u);  // no closing screen was faded in
}

}  // namespace
