/*
 * Checks the palette unit against a headless session that records each DAC load with its time in
 * microseconds. RunFade runs the unit's start-up and then the test body inside one session, and
 * returns the loads. Tests that call SetPalette first drop that load, so fade[0] is the first fade
 * frame. Each fade frame must follow the one before it by one retrace.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "frontends/headless/headless.h"
#include "presentation/palette.h"

namespace {

using presentation::Palette;

Palette Filled(uint8_t v) {
  Palette p;
  p.fill(v);
  return p;
}

struct Fade {
  std::vector<headless::PaletteLoad> loads;
};

// InitPaletteUnit runs before the body, so each test starts from the unit's start-up state.
Fade RunFade(const std::function<void()>& body) {
  headless::Session s;
  s.Run([&] {
    presentation::InitPaletteUnit();
    body();
  });
  return {s.palette_loads};
}

bool AllEqual(const headless::PaletteLoad& l, uint8_t v) {
  for (uint8_t b : l.dac)
    if (b != v) return false;
  return true;
}

// The 65 loads are one SetPalette plus 64 frames. Each entry drops by one per frame: 63 gives 62
// at fade[0] and 1 at fade[61], and 10 reaches 0 at fade[9].
TEST(FadeOut, SixtyFourFramesOnePerRetraceFromTheArgument) {
  Palette start = Filled(0);
  start[0] = 63;
  start[1] = 10;
  Palette shown = Filled(40);  // the display holds something else: FadeOut ignores it
  Palette copy = start;
  Fade f = RunFade([&] {
    presentation::SetPalette(shown);
    presentation::FadeOut(start);
  });
  ASSERT_EQ(f.loads.size(), 65u);
  std::vector<headless::PaletteLoad> fade(f.loads.begin() + 1, f.loads.end());
  EXPECT_EQ(fade[0].dac[0], 62);
  EXPECT_EQ(fade[0].dac[1], 9);
  EXPECT_EQ(fade[0].dac[2], 0);
  EXPECT_EQ(fade[9].dac[1], 0);
  EXPECT_EQ(fade[61].dac[0], 1);
  EXPECT_TRUE(AllEqual(fade[62], 0));
  EXPECT_TRUE(AllEqual(fade[63], 0));
  for (size_t i = 1; i < fade.size(); ++i) {
    uint64_t gap = fade[i].at - fade[i - 1].at;  // one seventieth of a second
    // 1,000,000 / 70 is 14285.7, so a gap in whole microseconds is either 14285 or 14286.
    EXPECT_TRUE(gap == 14285u || gap == 14286u) << i << ": " << gap;
  }
  EXPECT_EQ(start, copy);
}

TEST(FadeOut, OfBlackWritesBlackSixtyFourTimes) {
  Fade f = RunFade([] { presentation::FadeOut(Filled(0)); });
  ASSERT_EQ(f.loads.size(), 64u);
  for (const auto& l : f.loads) EXPECT_TRUE(AllEqual(l, 0));
}

// From an all-zero DAC each entry rises by one per frame and stops at its target: 20 is reached at
// fade[19] and held at fade[40], 63 is reached only at fade[62], and 0 never moves.
TEST(FadeIn, SixtyThreeFramesUpFromTheDacOnlyRising) {
  Palette target = Filled(20);
  target[5] = 63;
  target[6] = 0;
  Fade f = RunFade([&] {
    presentation::SetPalette(Filled(0));
    presentation::FadeIn(target);
  });
  ASSERT_EQ(f.loads.size(), 64u);
  std::vector<headless::PaletteLoad> fade(f.loads.begin() + 1, f.loads.end());
  EXPECT_EQ(fade[0].dac[0], 1);
  EXPECT_EQ(fade[19].dac[0], 20);
  EXPECT_EQ(fade[40].dac[0], 20);
  EXPECT_EQ(fade[61].dac[5], 62);
  EXPECT_EQ(fade[62].dac[5], 63);
  EXPECT_EQ(fade[62].dac[6], 0);
}

TEST(FadeIn, WhenTheDacAlreadyHoldsTheTargetNothingChangesForSixtyThreeFrames) {
  Palette target = Filled(33);
  Fade f = RunFade([&] {
    presentation::SetPalette(target);
    presentation::FadeIn(target);
  });
  ASSERT_EQ(f.loads.size(), 64u);
  for (const auto& l : f.loads) EXPECT_TRUE(AllEqual(l, 33));
}

TEST(SetPalette, ReadBackGivesWhatWasWrittenAndTwoWritesNeverShareAFrame) {
  Palette p;
  // i % 64 keeps every entry within 0 to 63 while varying it across the palette.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i % 64);
  Palette back{};
  Fade f = RunFade([&] {
    presentation::SetPalette(p);
    presentation::SetPalette(p);
    presentation::ReadPalette(back);
  });
  EXPECT_EQ(back, p);
  ASSERT_EQ(f.loads.size(), 2u);
  EXPECT_GE(f.loads[1].at - f.loads[0].at, 14285u);
}

// The palette writer is chosen at its first use, so a fade that comes before the
// unit's start-up runs instead of crashing. A fresh process has run no start-up.
TEST(PaletteUnit, AFadeBeforeTheStartUpStepRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        headless::Session s;
        s.Run([] { presentation::FadeOut(Filled(63)); });
        std::exit(s.palette_loads.size() == 64 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
