#include <gtest/gtest.h>

#include <cstdlib>

#include "frontends/headless/headless.h"
#include "platform/pc.h"
#include "tests/key_script.h"
#include "toolkit/ask_key.h"
#include "toolkit/screen.h"

namespace {

using headless::Session;

const std::string kPrompt = "Save this form (Y/n) : ";

// Records the spinner's cell each time the display is presented.
struct SpinnerWatch : Session {
  std::vector<std::pair<uint64_t, uint8_t>> frames;
  void Present() override {
    Session::Present();
    uint8_t c = Char(53, 25);
    if (frames.empty() || frames.back().second != c) frames.emplace_back(now_us, c);
  }
};

uint8_t Ask(Session& s, std::string_view script) {
  keys::Press(s, script);
  uint8_t answer = 0;
  EXPECT_EQ(s.Run([&] {
    toolkit::InitScreenUnit();
    pc::ConsoleAttribute() = 0x1F;
    answer = toolkit::AskKey(30, 25, 14, 15, kPrompt, toolkit::MakeCharSet("NYny"), 'Y');
  }),
            0)
      << script;
  return answer;
}

TEST(AskKey, AnswersUpperCasedAndEnterGivesTheDefault) {
  struct Case {
    const char* keys;
    uint8_t answer;
  } cases[] = {
      {"y", 'Y'},
      {"Y", 'Y'},
      {"n", 'N'},
      {"N", 'N'},
      {"<Enter>", 'Y'},
      // Everything else is passed over, each byte of an extended key on its own.
      {"<Esc> 0a\x01\x7F\xFF<Left><F1><Home>n", 'N'},
      {"<Up><Down><Del>y", 'Y'},
  };
  for (const auto& c : cases) {
    Session s;
    EXPECT_EQ(Ask(s, c.keys), c.answer) << c.keys;
    EXPECT_EQ(s.Text(30, 25, 23), kPrompt);
    for (int col = 30; col <= 52; ++col) EXPECT_EQ(s.Attr(col, 25), 15);
    EXPECT_EQ(s.Char(53, 25), c.answer);
    EXPECT_EQ(s.Attr(53, 25), 14);
    EXPECT_EQ(pc::CursorColumn0() + 1, 53);
    EXPECT_EQ(pc::CursorRow0() + 1, 25);
    EXPECT_EQ(pc::ConsoleAttribute(), 14);
  }
  // A scan code is tested as a character: 78 is "N", 121 "y", 13 Enter.
  for (auto [scan, answer] : {std::pair<uint8_t, uint8_t>{78, 'N'}, {121, 'Y'}, {13, 'Y'}}) {
    Session s;
    s.Extended(scan);
    EXPECT_EQ(Ask(s, ""), answer) << int(scan);
  }
}

TEST(AskKey, SpinnerTurnsInTheAnswerCellEveryFortyMilliseconds) {
  SpinnerWatch s;
  s.time_limit_us = 1000000;  // nobody answers: the question waits for ever
  EXPECT_EQ(s.Run([] {
    toolkit::InitScreenUnit();
    toolkit::AskKey(30, 25, 14, 15, kPrompt, toolkit::MakeCharSet("NYny"), 'Y');
  }),
            Session::kStalled);
  // The display shows the frames -, \, |, / in turn, 40 ms each; the default never shows.
  ASSERT_GE(s.frames.size(), 20u);
  const uint8_t order[4] = {0xC4, '\\', '|', '/'};
  for (size_t i = 0; i < s.frames.size(); ++i) {
    EXPECT_EQ(s.frames[i].second, order[i % 4]) << i;
    if (i >= 1) {
      EXPECT_EQ(s.frames[i].first - s.frames[i - 1].first, 40000u) << i;
    }
  }
  EXPECT_EQ(s.Attr(53, 25), 14);
}

TEST(ReadKeyWithSpinner, EchoLeavesTheKeyAndNoEchoABlank) {
  for (bool echo : {true, false}) {
    Session s;
    s.Pause(100).Key('k');
    uint8_t key = 0;
    ASSERT_EQ(s.Run([&] {
      toolkit::InitScreenUnit();
      pc::ConsoleAttribute() = 0x4E;
      toolkit::SetCursorPos(7, 3);
      key = toolkit::ReadKeyWithSpinner(echo);
    }),
              0);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(s.Char(7, 3), echo ? 'k' : ' ');
    EXPECT_EQ(s.Attr(7, 3), 0x4E);
  }
}

// The spinner needs no start-up step: in a fresh process, AskKey before
// InitScreenUnit turns its spinner and takes the answer.
TEST(AskKeyUnit, WorksBeforeTheStartUpStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        headless::Session s;
        s.Pause(200).Key('n');
        uint8_t got = 0;
        s.Run([&] { got = toolkit::AskKey(1, 1, 14, 15, "Q? ", toolkit::MakeCharSet("YN"), 'Y'); });
        std::exit(got == 'N' && s.now_us >= 200000 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
