#include <gtest/gtest.h>

#include "frontends/headless/headless.h"
#include "platform/cp437.h"
#include "platform/pc.h"

namespace {

TEST(Console, WritesWrapsAndScrolls) {
  headless::Session s;
  s.Run([] {
    pc::ConsoleAttribute() = 0x1E;
    pc::ConsoleGoto(79, 24);
    pc::ConsoleWrite("abc");  // a, b at 79-80 of row 24, c at column 1 of row 25
    pc::ConsoleGoto(80, 25);
    pc::ConsoleWrite("z");  // the last cell: the screen scrolls up one row
  });
  EXPECT_EQ(s.Char(79, 23), 'a');
  EXPECT_EQ(s.Char(80, 23), 'b');
  EXPECT_EQ(s.Char(1, 24), 'c');
  EXPECT_EQ(s.Char(80, 24), 'z');
  EXPECT_EQ(s.Attr(80, 24), 0x1E);
  EXPECT_EQ(s.Row(25), std::string(80, ' '));
  EXPECT_EQ(s.Attr(1, 25), 0x1E);
  EXPECT_EQ(pc::CursorRow0(), 24);
  EXPECT_EQ(pc::CursorColumn0(), 0);
}

TEST(Console, ControlCodesActAndOthersShowAsGlyphs) {
  headless::Session s;
  s.Run([] {
    pc::ConsoleGoto(5, 3);
    pc::ConsoleWrite(std::string("ab\x08X\r\x18\x19\x1B\n!"));
    pc::ConsoleGoto(10, 10);
    pc::ConsoleClearToEol();
  });
  EXPECT_EQ(s.Text(1, 3, 8), std::string("\x18\x19\x1B aX  "));
  EXPECT_EQ(s.Char(4, 4), '!');
}

TEST(Break, CtrlBreakEndsAtNextConsoleOperationWithCaretC) {
  headless::Session s;
  s.Break();
  int status = s.Run([] {
    pc::ConsoleGoto(1, 1);
    pc::DosReadKey();  // the break arrives while the program waits
    pc::ConsoleWrite("never");
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(s.Text(1, 1, 2), "^C");
}

TEST(Break, WithCheckOffCtrlBreakIsKeyThree) {
  headless::Session s;
  s.Break();
  uint16_t key = 0;
  int status = s.Run([&] {
    pc::SetBreakCheck(false);
    pc::ConsoleWrite(" ");
    key = pc::BiosReadKey();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(key & 0xFF, 3);
}

TEST(Break, CtrlCMetByKeyWaitingTestEndsWith255ButReadKeyReturnsIt) {
  headless::Session a;
  a.Key(3);
  EXPECT_EQ(a.Run([] {
    pc::WaitMicros(1000);
    pc::DosKeyWaiting();
  }),
            255);
  headless::Session b;
  b.Key(3);
  uint8_t got = 0;
  EXPECT_EQ(b.Run([&] { got = pc::DosReadKey(); }), 0);
  EXPECT_EQ(got, 3);
}

TEST(Keyboard, ExtendedKeyReadsAsZeroThenScanCode) {
  headless::Session s;
  s.Extended(headless::kUp).Extended(headless::kF10);
  std::vector<int> got;
  s.Run([&] {
    for (int i = 0; i < 4; ++i) got.push_back(pc::DosReadKey());
  });
  EXPECT_EQ(got, (std::vector<int>{0, 72, 0, 68}));
}

// Every front end feeds one buffer, so the window keeps what the terminal keeps:
// every key typed ahead, in order, up to kTypeAhead.
TEST(Keyboard, KeepsEveryKeyTypedAheadUpToItsLimit) {
  pc::Reset();
  for (size_t i = 0; i < pc::kTypeAhead; ++i) ASSERT_TRUE(pc::PushKey(static_cast<uint8_t>('a' + i % 26), 0)) << i;
  EXPECT_FALSE(pc::PushKey('!', 0));
  EXPECT_FALSE(pc::PasteKey('!', 0));
  for (size_t i = 0; i < pc::kTypeAhead; ++i) ASSERT_EQ(pc::BiosReadKey() & 0xFF, 'a' + i % 26) << i;
  EXPECT_FALSE(pc::BiosKeyWaiting());
}

// Pasted keys are taken only while a paste is accepted; any other read drops the
// pasted keys at the head, and a typed key after them still counts.
TEST(Keyboard, APasteIsTakenOnlyWhereItIsAccepted) {
  pc::Reset();
  for (char c : std::string("ab")) pc::PasteKey(static_cast<uint8_t>(c), 0);
  pc::PushKey('y', 0x15);
  for (char c : std::string("cd")) pc::PasteKey(static_cast<uint8_t>(c), 0);
  EXPECT_EQ(pc::BiosReadKey(), 0x1500 | 'y');
  EXPECT_FALSE(pc::BiosKeyWaiting());

  headless::Session s;
  s.Paste("no").Key('y').Paste("n");
  std::string read;
  EXPECT_EQ(s.Run([&] {
    pc::AcceptPaste(true);
    read += static_cast<char>(pc::DosReadKey());
    pc::AcceptPaste(false);
    read += static_cast<char>(pc::DosReadKey());
    pc::AcceptPaste(true);  // the paste after the typed key is a new one
    read += static_cast<char>(pc::DosReadKey());
  }),
            0);
  EXPECT_EQ(read, "nyn");
}

TEST(Retrace, WaitsForTheNextSeventiethOfASecond) {
  headless::Session s;
  std::vector<uint64_t> t;
  s.Run([&] {
    for (int i = 0; i < 3; ++i) {
      pc::WaitRetrace();
      t.push_back(pc::NowMicros());
    }
  });
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], 14286u);
  EXPECT_EQ(t[1], 28572u);
  EXPECT_EQ(t[2], 42858u);
}

TEST(Exit, RunErrorPrintsTheReportAndUsesTheNumberAsStatus) {
  headless::Session s;
  int status = s.Run([] {
    pc::ConsoleGoto(1, 5);
    pc::RunError(101, 0x0000, 0x0A3F);
  });
  EXPECT_EQ(status, 101);
  EXPECT_EQ(s.Text(1, 5, 31), "Runtime error 101 at 0000:0A3F.");
}

void CountStop();
void OtherStop() {}
int g_stops = 0;
void CountStop() { ++g_stops; }

// Setting the hook again with each song runs it once at the end; a second,
// different hook would silently drop the first, so it stops the program.
TEST(Exit, TheShutdownHookRunsOnceAndASecondOneIsRefused) {
  headless::Session s;
  g_stops = 0;
  EXPECT_EQ(s.Run([] {
    pc::SetShutdownHook(CountStop);
    pc::SetShutdownHook(CountStop);
    pc::Terminate(3);
  }),
            3);
  EXPECT_EQ(g_stops, 1);
  EXPECT_DEATH(
      {
        pc::SetShutdownHook(CountStop);
        pc::SetShutdownHook(OtherStop);
      },
      "second, different shut-down hook");
}

TEST(Cp437, EveryByteHasAGlyphThatMapsBack) {
  for (int b = 1; b < 256; ++b) {
    char32_t u = cp437::ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(cp437::FromUnicode(u), b) << b;
  }
  EXPECT_EQ(cp437::FromUnicode(U'€'), 0xEE);
  EXPECT_EQ(cp437::FromUnicode(U'ア'), -1);
}

}  // namespace
