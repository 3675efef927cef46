#include <gtest/gtest.h>

#include <cstring>

#include "forms/forms.h"
#include "platform/pc.h"
#include "tests/form_helpers.h"
#include "tests/key_script.h"

namespace {

using namespace formtest;
using forms::PositionKind;

std::vector<PositionKind> AllPositions() {
  std::vector<PositionKind> all;
  for (const forms::Position& p : forms::kPositions) all.push_back(p.kind);
  return all;
}

// The position menu's bar, read off the cells: the selected item, 0 for none, -1 when garbled.
int PositionBar(const Session& s) {
  int found = 0;
  for (int item = 1; item <= forms::kPositionCount; ++item) {
    int row = 8 + item;
    bool bar = s.Char(23, row) == 0xDD && s.Attr(23, row) == 0x7F && s.Attr(30, row) == 0x7F &&
               s.Attr(31, row) == 0x70 && s.Attr(48, row) == 0x70 && s.Attr(49, row) == 0x78 &&
               s.Char(56, row) == 0xDE && s.Attr(56, row) == 0x78;
    if (bar)
      found = found ? -1 : item;
    else if (s.Attr(23, row) != 0x0F || s.Attr(40, row) != 0x0F || s.Attr(56, row) != 0x0F)
      return -1;
  }
  return found;
}

// A text centred the way the summary centres the file names.
std::string Centred(const std::string& text, int width) {
  size_t left = (static_cast<size_t>(width) - text.size()) / 2;
  return std::string(left, ' ') + text + std::string(static_cast<size_t>(width) - left - text.size(), ' ');
}

// Every byte a field takes as typed, except the editing keys 8, 9, 13 and 27.
std::vector<uint8_t> TypeableBytes() {
  std::vector<uint8_t> bytes;
  for (int b = 1; b <= 255; ++b)
    if (b != 8 && b != 9 && b != 13 && b != 27) bytes.push_back(static_cast<uint8_t>(b));
  return bytes;
}

class FormFlow : public InScratchDir, public ::testing::WithParamInterface<PositionKind> {};

// A whole application: menu, check boxes, every field typed into, the question,
// the file compared with the screen, and the summary at the end.
TEST_P(FormFlow, FilledFormIsSavedExactlyAsTheScreenShowsIt) {
  const PositionKind p = GetParam();
  const auto fields = FormFields(p);
  const auto& image = FormImage(p);
  Session s;
  ToPositionMenu(s, p);
  s.Check([p](Session& h) { EXPECT_EQ(PositionBar(h), static_cast<int>(p) + 1); });
  s.Key(kEnter);
  if (HasCheckBoxes(p)) {
    keys::Press(s, " <Down><Down> <Up><Enter>");  // rows 1 and 3 ticked, row 2 current
  }
  s.Check([&](Session& h) {
    // Editing starts on the first field, the cursor shown; every field drawn empty.
    EXPECT_TRUE(pc::CursorVisible());
    EXPECT_EQ(pc::CursorShape(), 0x0607);
    EXPECT_EQ(pc::CursorColumn0() + 1, 49);
    EXPECT_EQ(pc::CursorRow0() + 1, 6);
    for (const Field& f : fields)
      for (int i = 0; i < f.length; ++i) {
        EXPECT_EQ(h.Char(f.column + i, f.row), 0xFA) << f.column << "," << f.row;
        EXPECT_EQ(h.Attr(f.column + i, f.row), 0x0B) << f.column << "," << f.row;
      }
    for (int col = 1; col <= 80; ++col) {
      if (HasCheckBoxes(p)) {
        EXPECT_EQ(h.Char(col, 25), ' ');
        EXPECT_EQ(h.Attr(col, 25), 7);
      } else {
        EXPECT_EQ(h.Char(col, 25), ImageChar(image, col, 25));
        EXPECT_EQ(h.Attr(col, 25), ImageAttr(image, col, 25));
      }
    }
  });
  // Type into every field, the bytes spread so that every typeable byte is used.
  const auto bytes = TypeableBytes();
  size_t next = static_cast<size_t>(p) * 37;
  std::vector<std::string> typed;
  for (const Field& f : fields) {
    std::string text;
    int count = std::min(f.length, 24);
    for (int i = 0; i < count; ++i) {
      uint8_t b = f.digits ? static_cast<uint8_t>("-0123456789"[next % 11]) : bytes[next % bytes.size()];
      ++next;
      text += static_cast<char>(b);
      s.Key(b);
    }
    if (count < f.length) s.Key(kEnter);  // a full field moves on by itself
    typed.push_back(text);
  }
  Snapshot at_question;
  // The question only polls for keys while its spinner turns: the user looks after a moment.
  s.Pause(100).Check([&](Session& h) {
    at_question = Take(h);
    EXPECT_FALSE(pc::CursorVisible());
    EXPECT_EQ(h.Text(30, 25, 23), "Save this form (Y/n) : ");
    // The fields hold what was typed, then placeholders; the rest of rows 4 to 21 is the picture.
    std::vector<bool> field_cell(80 * 25, false);
    for (size_t k = 0; k < fields.size(); ++k) {
      const Field& f = fields[k];
      std::string want = typed[k] + std::string(static_cast<size_t>(f.length) - typed[k].size(), kDot);
      EXPECT_EQ(h.Text(f.column, f.row, f.length), want) << "field " << k + 1;
      for (int i = 0; i < f.length; ++i) field_cell[static_cast<size_t>((f.row - 1) * 80 + f.column - 1 + i)] = true;
    }
    for (int row = 4; row <= 21; ++row)
      for (int col = 1; col <= 80; ++col) {
        bool box = HasCheckBoxes(p) && row >= 6 && row <= 8 && col >= 3 && col <= 5;
        if (field_cell[static_cast<size_t>((row - 1) * 80 + col - 1)] || box) continue;
        EXPECT_EQ(h.Char(col, row), ImageChar(image, col, row)) << col << "," << row;
        EXPECT_EQ(h.Attr(col, row), ImageAttr(image, col, row)) << col << "," << row;
      }
    if (HasCheckBoxes(p)) {
      EXPECT_EQ(h.Text(3, 6, 3), "[\xFE]");
      EXPECT_EQ(h.Text(3, 7, 3), "[ ]");
      EXPECT_EQ(h.Text(3, 8, 3), "[\xFE]");
      EXPECT_EQ(h.Attr(4, 6), 11);
      EXPECT_EQ(h.Attr(4, 7), 14);  // the current row's blank keeps the yellow
      EXPECT_EQ(h.Attr(3, 7), 8);
      EXPECT_EQ(h.Attr(5, 7), 8);
    }
  });
  s.Key('y');
  s.Check([p](Session& h) { EXPECT_EQ(PositionBar(h), static_cast<int>(p) + 1); });
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);

  EXPECT_EQ(Files(), std::vector<std::string>{FileName(p)});
  std::string file = ReadFile(FileName(p));
  EXPECT_EQ(file, Encode(at_question));
  EXPECT_TRUE(forms::FormSaved[static_cast<size_t>(p)]);
  // The summary names the one file.
  EXPECT_EQ(s.Text(19, 14, 43), "cALL oNE oF tHESE HQs 2 dELIVER tHE fORM(s)");
  EXPECT_EQ(s.Text(1, 15, 79), Centred(FileName(p), 79));
}

INSTANTIATE_TEST_SUITE_P(AllPositions, FormFlow, ::testing::ValuesIn(AllPositions()));

using Summary = InScratchDir;

TEST_F(Summary, ListsEachSavedFormOnceInPositionOrder) {
  WriteFile("WRITER.ANS", "from an earlier run");  // not saved in this run: not listed
  Session s;
  ToPositionMenu(s);
  s.Key(kEnter);  // coder
  keys::Press(s, " <Enter><PgDn>y");
  keys::Press(s, "<Down><Down>");  // artist, saved twice (the second time by Enter)
  OpenForm(s, PositionKind::Artist);
  keys::Press(s, "<PgDn>Y");
  OpenForm(s, PositionKind::Artist);
  keys::Press(s, "<PgDn><Enter>");
  keys::Press(s, "<Down>");  // courier, answered no
  OpenForm(s, PositionKind::Courier);
  keys::Press(s, "<PgDn>N");
  keys::Press(s, "<Down><Down>");  // headquarters
  OpenForm(s, PositionKind::Headquarters);
  keys::Press(s, "<PgDn>y");
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);

  EXPECT_EQ(Files(), (std::vector<std::string>{"ARTIST.ANS", "CODER.ANS", "HQ.ANS", "WRITER.ANS"}));
  EXPECT_EQ(ReadFile("WRITER.ANS"), "from an earlier run");
  const auto& closing = screens::ClosingScreen;
  EXPECT_EQ(s.Row(14), Centred("cALL oNE oF tHESE HQs 2 dELIVER tHE fORM(s)", 80));
  EXPECT_EQ(s.Text(19, 14, 1), "c");
  EXPECT_EQ(s.Text(1, 15, 79), Centred("CODER.ANS", 79));
  EXPECT_EQ(s.Text(36, 15, 9), "CODER.ANS");
  EXPECT_EQ(s.Text(35, 16, 10), "ARTIST.ANS");
  EXPECT_EQ(s.Text(37, 17, 6), "HQ.ANS");
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(s.Attr(col, 14), 15);
    for (int row = 15; row <= 17; ++row) {
      if (col == 80) {  // the line end leaves the last column to the picture
        EXPECT_EQ(s.Char(col, row), ImageChar(closing, col, row));
        EXPECT_EQ(s.Attr(col, row), ImageAttr(closing, col, row));
      } else {
        EXPECT_EQ(s.Attr(col, row), 14) << col << "," << row;
      }
    }
    for (int row = 18; row <= 25; ++row) {
      EXPECT_EQ(s.Char(col, row), ImageChar(closing, col, row)) << col << "," << row;
      EXPECT_EQ(s.Attr(col, row), ImageAttr(closing, col, row)) << col << "," << row;
    }
  }
  EXPECT_EQ(pc::CursorRow0() + 1, 23);
  EXPECT_EQ(pc::CursorColumn0() + 1, 1);
}

TEST_F(Summary, AnsweringNoWritesNothingAndKeepsAnEarlierSave) {
  Session s;
  ToPositionMenu(s, PositionKind::Writer);
  OpenForm(s, PositionKind::Writer);
  keys::Press(s, "<PgDn>y");
  OpenForm(s, PositionKind::Writer);
  keys::Press(s, "ZZZ<PgDn>n");  // the second run is discarded: the first file stays
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"WRITER.ANS"});
  EXPECT_EQ(ReadFile("WRITER.ANS").find("ZZZ"), std::string::npos);
  EXPECT_EQ(s.Text(35, 15, 10), "WRITER.ANS");
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(s.Char(col, 16), ImageChar(screens::ClosingScreen, col, 16));
}

using PositionMenu = InScratchDir;

TEST_F(PositionMenu, EscapeOnEntryRunsNoFormAndTheBarStartsOnItemOneEachVisit) {
  Session s;
  ToPositionMenu(s);
  s.Check([](Session& h) {
    EXPECT_EQ(PositionBar(h), 1);
    for (int i = 0; i < forms::kPositionCount; ++i) EXPECT_EQ(h.Text(31, 9 + i, 18), forms::kPositions[i].menu_item);
    // Outside the menu lines the picture is as stored.
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        if (row < 9 || row > 8 + forms::kPositionCount || col < 23 || col > 56) {
          EXPECT_EQ(h.Char(col, row), ImageChar(screens::PositionMenuScreen, col, row));
          EXPECT_EQ(h.Attr(col, row), ImageAttr(screens::PositionMenuScreen, col, row));
        }
  });
  keys::Press(s, "<Down><Down><Esc>");
  s.Check([](Session& h) {
    EXPECT_EQ(h.Text(28, 9, 25), "APPLY 4  THa qUaRvEl CrEW");
    EXPECT_EQ(h.Attr(28, 9), 0x70);  // the main menu's bar is still on item 1
  });
  s.Key(kEnter);
  s.Check([](Session& h) { EXPECT_EQ(PositionBar(h), 1); });
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_TRUE(Files().empty());
  // Title, main menu, position menu, main menu, position menu, main menu, closing.
  EXPECT_EQ(s.palette_loads.size(), 7u * 128u + 1u);
}

TEST_F(PositionMenu, BarWrapsAndFunctionKeysDoNothing) {
  Session s;
  ToPositionMenu(s);
  auto bar = [](int item) { return [item](Session& h) { EXPECT_EQ(PositionBar(h), item); }; };
  for (int item = 2; item <= forms::kPositionCount; ++item) s.Extended(headless::kDown).Check(bar(item));
  s.Extended(headless::kDown).Check(bar(1));
  s.Extended(headless::kUp).Check(bar(forms::kPositionCount));
  Snapshot before;
  s.Check([&](Session& h) { before = Take(h); });
  for (uint8_t f = headless::kF1; f <= headless::kF10; ++f) s.Extended(f);
  s.Check([&](Session& h) { EXPECT_TRUE(Take(h) == before); });
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
}

TEST_F(PositionMenu, AfterAFormTheMenuComesBackOnTheSameItemAndTheFormStartsAfresh) {
  Session s;
  ToPositionMenu(s, PositionKind::Artist);
  s.Key(kEnter);
  keys::Press(s, " <Enter>hello<PgDn>n");
  size_t loads = 0;
  s.Check([&](Session& h) {
    EXPECT_EQ(PositionBar(h), 3);
    loads = h.palette_loads.size();
  });
  s.Key(kEnter);
  s.Check([&](Session& h) {
    EXPECT_EQ(h.palette_loads.size(), loads + 128);  // the form's own fade-out and fade-in
    EXPECT_EQ(h.Text(3, 6, 3), "[ ]");               // no ticks left from the last run
    EXPECT_EQ(h.Attr(3, 6), 14);
  });
  keys::Press(s, " <Enter>");
  s.Check([](Session& h) { EXPECT_EQ(h.Text(49, 6, 30), std::string(30, kDot)); });  // nor text
  keys::Press(s, "<PgDn><Enter>");
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"ARTIST.ANS"});
  EXPECT_EQ(ReadFile("ARTIST.ANS").find("hello"), std::string::npos);
}

using CheckBoxes = InScratchDir;

TEST_F(CheckBoxes, EnterNeedsATickAndTheYellowBracketsFollowTheRow) {
  Session s;
  ToPositionMenu(s, PositionKind::Courier);
  s.Key(kEnter);
  auto boxes = [](int current, std::array<bool, 3> ticked) {
    return [=](Session& h) {
      for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(h.Char(3, 5 + i), '[');
        EXPECT_EQ(h.Char(5, 5 + i), ']');
        EXPECT_EQ(h.Attr(3, 5 + i), i == current ? 14 : 8) << i;
        EXPECT_EQ(h.Attr(5, 5 + i), i == current ? 14 : 8) << i;
        EXPECT_EQ(h.Char(4, 5 + i), ticked[static_cast<size_t>(i - 1)] ? 0xFE : ' ') << i;
        EXPECT_EQ(h.Attr(4, 5 + i), ticked[static_cast<size_t>(i - 1)] ? 11 : (i == current ? 14 : 8)) << i;
      }
      EXPECT_FALSE(pc::CursorVisible());
    };
  };
  s.Check(boxes(1, {false, false, false}));
  s.Check([](Session& h) {
    // The help line: blanks, then the grey bar from column 20 to 60; the image's blanks after it.
    std::string help = "\xDD \x18\x19 Move  SPACE Toggle  ENTER Continue \xDE";
    EXPECT_EQ(h.Text(1, 25, 19), std::string(19, ' '));
    EXPECT_EQ(h.Text(20, 25, 41), help);
    const std::pair<int, uint8_t> spans[] = {{20, 0x7F}, {22, 0x7E}, {25, 0x70}, {31, 0x7E}, {37, 0x70},
                                             {45, 0x7E}, {51, 0x70}, {60, 0x78}, {61, 0}};
    for (size_t i = 0; i + 1 < std::size(spans); ++i)
      for (int col = spans[i].first; col < spans[i + 1].first; ++col)
        EXPECT_EQ(h.Attr(col, 25), spans[i].second) << col;
    for (int col = 61; col <= 80; ++col) EXPECT_EQ(h.Attr(col, 25), ImageAttr(screens::CourierFormScreen, col, 25));
  });
  s.Key(kEnter).Check(boxes(1, {false, false, false}));  // nothing ticked: refused
  keys::Press(s, "  <Enter>");                           // ticked and unticked: still refused
  s.Check(boxes(1, {false, false, false}));
  s.Extended(headless::kUp).Check(boxes(3, {false, false, false}));
  s.Extended(headless::kDown).Check(boxes(1, {false, false, false}));
  s.Key(' ').Check(boxes(1, {true, false, false}));
  keys::Press(s, "<Down><Down>");
  s.Check(boxes(3, {true, false, false}));
  s.Key(kEnter);
  s.Check([](Session& h) {
    EXPECT_EQ(h.Attr(3, 8), 8);
    EXPECT_EQ(h.Attr(5, 8), 8);
    EXPECT_EQ(h.Char(4, 8), ' ');
    EXPECT_EQ(h.Attr(4, 8), 14);
    EXPECT_EQ(h.Char(4, 6), 0xFE);
    EXPECT_EQ(h.Attr(4, 6), 11);
    EXPECT_EQ(h.Row(25), std::string(80, ' '));
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(h.Attr(col, 25), 7);
    EXPECT_TRUE(pc::CursorVisible());
  });
  keys::Press(s, "<PgDn>n");
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_TRUE(Files().empty());
}

// Pasted text types into fields only. A paragraph pasted into the last field runs
// past it: its "n" (of "things") must not decline the save, the question waits for a
// real key. A paste at the menus or the check boxes does nothing at all.
using Paste = InScratchDir;

TEST_F(Paste, TypesIntoFieldsOnlyAndNeverAnswersAQuestion) {
  const std::vector<Field> fields = FormFields(PositionKind::Writer);
  const Field& last = fields.back();
  Session s;
  s.Key(' ').Paste("\r ").Key(kEnter);  // the title, then the main menu's bar on item 1
  s.Paste(std::string(1, static_cast<char>(kEnter))).Extended(headless::kDown).Key(kEnter);
  s.Paste(" ").Key(kEnter);  // a pasted blank ticks no box, so Enter is refused
  s.Check([](Session& h) { EXPECT_EQ(h.Char(4, 6), ' '); });
  s.Key(' ').Key(kEnter);
  for (size_t i = 1; i < fields.size(); ++i) s.Extended(headless::kDown);
  s.Paste(std::string(static_cast<size_t>(last.length), 'x') + "things and nothing else, yes or no");
  s.Pause(100).Check([](Session& h) {
    EXPECT_EQ(h.Text(30, 25, 23), "Save this form (Y/n) : ");
    EXPECT_TRUE(Files().empty());
  });
  s.Key('y');
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  ASSERT_EQ(Files(), std::vector<std::string>{"WRITER.ANS"});
  EXPECT_NE(ReadFile("WRITER.ANS").find(std::string(static_cast<size_t>(last.length), 'x')), std::string::npos);
  EXPECT_EQ(ReadFile("WRITER.ANS").find("things"), std::string::npos);
}

TEST(HelpLine, IsTheNinetyTwoCharacterColourCodedString) {
  const std::string& line = forms::SpecialityHelpLine;
  EXPECT_EQ(line.size(), 92u);
  EXPECT_EQ(line, std::string(19, ' ') +
                      "@X7F\xDD @X7E\x18\x19 @X70Move  @X7ESPACE @X70Toggle  @X7EENTER @X70Continue @X78\xDE");
}

// Every byte and every scan code at every place of the flow: the keys that mean
// something do it, all others change nothing and leave no file behind.
using EveryKey = InScratchDir;

TEST_F(EveryKey, PositionMenuAndCheckBoxesIgnoreAllOtherKeys) {
  Session s;
  Snapshot before;
  auto remember = [&](Session& h) { before = Take(h); };
  auto unchanged = [&](Session& h) { EXPECT_TRUE(Take(h) == before); };
  auto press_all_but = [&](std::initializer_list<uint8_t> bytes, std::initializer_list<uint8_t> scans) {
    for (int b = 1; b <= 255; ++b)
      if (std::find(bytes.begin(), bytes.end(), b) == bytes.end()) s.Key(static_cast<uint8_t>(b));
    for (int scan = 0; scan <= 255; ++scan)
      if (std::find(scans.begin(), scans.end(), scan) == scans.end()) s.Extended(static_cast<uint8_t>(scan));
  };
  ToPositionMenu(s);
  s.Check(remember);
  press_all_but({13, 27}, {72, 80});
  s.Check(unchanged);
  s.Key(kEnter).Check(remember);
  press_all_but({13, 32}, {72, 80});
  s.Check(unchanged);
  keys::Press(s, " <Enter><PgDn>n");
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_TRUE(Files().empty());
}

TEST_F(EveryKey, FieldsTakeEveryByteTheirMaskAllowsAndIgnoreOtherExtendedKeys) {
  Session s;
  ToPositionMenu(s);
  OpenForm(s, PositionKind::Coder);
  auto cursor_at = [](int column, int row) {
    return [=](Session&) {
      EXPECT_EQ(pc::CursorColumn0() + 1, column);
      EXPECT_EQ(pc::CursorRow0() + 1, row);
    };
  };
  for (uint8_t b : TypeableBytes()) {
    s.Key(b).Check([b](Session& h) {
      EXPECT_EQ(h.Char(49, 6), b);
      EXPECT_EQ(h.Attr(49, 6), 0x0B);
      EXPECT_EQ(pc::CursorColumn0() + 1, 50) << int(b);
    });
    s.Extended(headless::kLeft);
  }
  Snapshot before;
  s.Check([&](Session& h) { before = Take(h); });
  for (int scan = 0; scan <= 255; ++scan)
    if (scan != 15 && scan != 72 && scan != 73 && scan != 75 && scan != 77 && scan != 80 && scan != 81 && scan != 83)
      s.Extended(static_cast<uint8_t>(scan));
  s.Check([&](Session& h) { EXPECT_TRUE(Take(h) == before); }).Check(cursor_at(49, 6));
  keys::Press(s, "<Down><Down>");  // the age, a "9" field
  for (uint8_t b : TypeableBytes()) {
    bool taken = b == '-' || (b >= '0' && b <= '9');
    s.Key(b).Check([b, taken](Session& h) {
      EXPECT_EQ(pc::CursorColumn0() + 1, taken ? 50 : 49) << int(b);
      if (taken) {
        EXPECT_EQ(h.Char(49, 8), b);
      }
    });
    if (taken) s.Extended(headless::kLeft);
  }
  keys::Press(s, "<PgDn>n");
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_TRUE(Files().empty());
}

TEST_F(EveryKey, SaveQuestionTakesOnlyItsAnswersAndCtrlCEndsTheProgram) {
  const std::vector<uint8_t> answers = {'y', 'Y', 'n', 'N', 13};
  Session s;
  ToPositionMenu(s);
  OpenForm(s, PositionKind::Coder);
  s.Extended(headless::kPgDn);
  for (int b = 1; b <= 255; ++b)
    if (b != 3 && std::find(answers.begin(), answers.end(), b) == answers.end()) s.Key(static_cast<uint8_t>(b));
  for (int scan = 0; scan <= 255; ++scan)
    if (std::find(answers.begin(), answers.end(), scan) == answers.end()) s.Extended(static_cast<uint8_t>(scan));
  s.Pause(100).Check([](Session& h) {
    EXPECT_EQ(h.Text(30, 25, 23), "Save this form (Y/n) : ");
    EXPECT_TRUE(Files().empty());
  });
  s.Key('n');
  LeaveProgram(s);
  ASSERT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_TRUE(Files().empty());

  // An answer from an extended key's scan code counts: 89 is "Y".
  Session yes;
  ToPositionMenu(yes);
  OpenForm(yes, PositionKind::Coder);
  yes.Extended(headless::kPgDn).Extended(89);
  LeaveProgram(yes);
  ASSERT_EQ(yes.Run(shell::RunProgram), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"CODER.ANS"});

  // The key-waiting test meets Ctrl-C as a break.
  std::filesystem::remove("CODER.ANS");
  Session brk;
  ToPositionMenu(brk);
  OpenForm(brk, PositionKind::Coder);
  brk.Extended(headless::kPgDn).Key(3);
  EXPECT_EQ(brk.Run(shell::RunProgram), 255);
  EXPECT_TRUE(Files().empty());
}

}  // namespace
