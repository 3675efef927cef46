#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frontends/headless/headless.h"
#include "platform/hsc_module.h"
#include "platform/sound.h"
#include "platform/sound_device.h"
#include "presentation/music.h"
#include "shell/shell.h"

namespace {

using presentation::FadeOutMusic;
using presentation::PlaySong;
using presentation::StopMusic;
using sound::kRate;
using sound::State;

// Patches in the module's byte order (carrier first).
using Patch = std::array<uint8_t, 12>;
// A held sine: EGT on, instant attack, no decay, fastest release; the modulator is silent.
constexpr Patch kSine = {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00};
// The same sine that never releases by itself (release rate 0).
constexpr Patch kHeld = {0x21, 0x21, 0x10, 0x3F, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A module in the stored layout, built cell by cell.
struct Module {
  explicit Module(int patterns, std::vector<uint8_t> order = {0}) : bytes(hsc::ModuleBytes(patterns)) {
    std::fill(bytes.begin() + hsc::kOrderOffset, bytes.begin() + hsc::kPatternOffset, 0xFF);
    std::copy(order.begin(), order.end(), bytes.begin() + hsc::kOrderOffset);
  }
  Module& Instrument(int slot, const Patch& patch) {
    std::copy(patch.begin(), patch.end(), bytes.begin() + 12 * slot);
    return *this;
  }
  Module& Cell(int pattern, int row, int channel, uint8_t note, uint8_t effect = 0) {
    size_t at = hsc::CellOffset(pattern, row, channel);
    bytes[at] = note;
    bytes[at + 1] = effect;
    return *this;
  }
  const uint8_t* data() const { return bytes.data(); }
  std::vector<uint8_t> bytes;
};

std::vector<int16_t> Left(const std::vector<int16_t>& stereo) {
  std::vector<int16_t> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
  return left;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

int Peak(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::abs(int{s[i]}));
  return peak;
}

// Frequency from the rising zero crossings, interpolated between samples.
double Pitch(const std::vector<int16_t>& s, size_t from, size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0;
}

// Frames where a gated note begins: the first sound after at least 5 ms of near
// silence, when it grows loud within the next millisecond.
std::vector<size_t> Onsets(const std::vector<int16_t>& s) {
  std::vector<size_t> onsets;
  size_t quiet = SIZE_MAX / 2;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(int{s[i]}) < 30) {
      ++quiet;
      continue;
    }
    if (quiet >= 250 && Peak(s, i, i + 50) > 300) onsets.push_back(i);
    quiet = 0;
  }
  return onsets;
}

uint64_t TickFrame(uint64_t tick) { return (tick * kRate * 10 + 181) / 182; }

// Starts a module on a silent chip, so that its first row plays at the stream's
// next frame instead of after the release of what played before.
void StartFresh(const uint8_t* module) {
  StopMusic();
  sound::RenderFor(0.01);
  PlaySong(module);
}

// Each test starts from silence with the default chip.
class Music : public ::testing::Test {
 protected:
  void SetUp() override {
    sound::UseEmulator(sound::Emulator::Nuked);
    ASSERT_FALSE(sound::OutputOpen());
  }
  void TearDown() override { StopMusic(); }
};

TEST_F(Music, StatesFollowTheThreeOperations) {
  Module m(1);
  m.Instrument(0, kSine).Cell(0, 0, 0, 0x39);
  EXPECT_EQ(sound::CurrentStatus().state, State::Silent);
  StopMusic();  // nothing plays: no effect
  FadeOutMusic();
  EXPECT_EQ(sound::CurrentStatus().state, State::Silent);
  EXPECT_EQ(Peak(sound::RenderFor(0.1)), 0);

  PlaySong(m.data());
  EXPECT_EQ(sound::CurrentStatus().state, State::Playing);
  EXPECT_EQ(sound::CurrentStatus().module, m.data());
  sound::RenderFor(0.5);
  FadeOutMusic();
  EXPECT_EQ(sound::CurrentStatus().state, State::Fading);
  sound::RenderFor(0.5);
  EXPECT_GT(sound::CurrentStatus().fade_step, 0);

  // A new song from Fading plays at full volume from its start.
  PlaySong(m.data());
  EXPECT_EQ(sound::CurrentStatus().state, State::Playing);
  sound::RenderFor(0.1);
  EXPECT_EQ(sound::CurrentStatus().fade_step, 0);

  StopMusic();
  EXPECT_EQ(sound::CurrentStatus().state, State::Silent);
  uint64_t ticks = sound::CurrentStatus().ticks;
  sound::RenderFor(0.5);
  EXPECT_EQ(sound::CurrentStatus().ticks, ticks) << "no tick runs once stopped";
}

TEST_F(Music, ModulesThatWouldCrashThePlayerStaySilent) {
  struct Case {
    const char* what;
    std::vector<uint8_t> order;
    int patterns;
  };
  const Case cases[] = {
      {"empty order list", {0xFF}, 1},
      {"first entry is a jump", {0x81, 0x00}, 1},
      {"jump onto itself", {0x00, 0x81}, 2},
      {"jump onto the end marker", {0x00, 0x82, 0xFF}, 3},
      {"jump onto a jump", {0x00, 0x82, 0x81}, 3},
      {"first pattern is not in the file", {0x01}, 1},
  };
  for (const Case& c : cases) {
    Module m(c.patterns, c.order);
    m.Instrument(0, kSine).Cell(0, 0, 0, 0x39);
    EXPECT_FALSE(sound::Start(m.data(), m.bytes.size())) << c.what;
    EXPECT_EQ(sound::CurrentStatus().state, State::Silent) << c.what;
    EXPECT_EQ(Peak(sound::RenderFor(0.2)), 0) << c.what;
  }
  PlaySong(nullptr);
  EXPECT_EQ(sound::CurrentStatus().state, State::Silent);
  // A loop back by a jump is fine.
  Module loop(2, {0x00, 0x01, 0x81});
  EXPECT_TRUE(sound::Playable(loop.data(), loop.bytes.size()));
  EXPECT_FALSE(sound::Playable(loop.data(), 2738));
}

TEST_F(Music, ModuleSizeCoversThePatternsTheOrderListPlays) {
  Module m(4, {0x00, 0x02, 0x01, 0xFF, 0x03});  // pattern 3 only after the end marker
  EXPECT_EQ(sound::ModuleSize(m.data()), hsc::ModuleBytes(3));
  Module none(1, {0xFF});
  EXPECT_EQ(sound::ModuleSize(none.data()), 0u);
}

TEST_F(Music, NotesSoundAtTheTablePitch) {
  for (auto [note, hz] : {std::pair{0x39, 437.72}, std::pair{0x3C, 520.40}}) {
    Module m(1);
    m.Instrument(0, kSine).Cell(0, 0, 0, static_cast<uint8_t>(note));
    PlaySong(m.data());
    auto left = Left(sound::RenderFor(1.2));
    EXPECT_NEAR(Pitch(left, kRate / 5, left.size()), hz, 0.5) << std::hex << note;
  }
}

// A note every 4 rows, keyed off 2 rows later, at the speed the case sets.
TEST_F(Music, RowsFollowTheSpeedAtTheTimerRate) {
  for (int x : {-1, 0, 1, 3}) {  // -1: no speed command, the default of 2 ticks per row
    Module m(1);
    m.Instrument(0, kSine);
    if (x >= 0) m.Cell(0, 0, 8, 0, static_cast<uint8_t>(0xF0 | x));
    for (int row = 0; row < 64; row += 4) m.Cell(0, row, 0, 0x39).Cell(0, row + 2, 0, 0x7F);
    StartFresh(m.data());
    const int ticks_per_row = x < 0 ? 2 : x + 1;
    auto onsets = Onsets(Left(sound::RenderFor(12 * 4 * ticks_per_row / 18.2)));
    ASSERT_GE(onsets.size(), 10u) << "speed " << x;
    // Row 0 plays at once; the chip takes its register writes one by one, and the
    // reset before the first row makes it a few ms late.
    EXPECT_LT(onsets[0], size_t{kRate / 100});
    for (size_t k = 2; k < onsets.size(); ++k) {
      double expected = double(TickFrame(4 * ticks_per_row * k) - TickFrame(4 * ticks_per_row));
      EXPECT_NEAR(double(onsets[k] - onsets[1]), expected, kRate / 1000.0) << "speed " << x << " note " << k;
    }
  }
}

TEST_F(Music, TheOrderListLoopsWithoutAGap) {
  // Two patterns at one tick per row: pattern 1 has the higher note.
  Module m(2, {0x00, 0x01});
  m.Instrument(0, kSine).Cell(0, 0, 8, 0, 0xF0);
  for (int p = 0; p < 2; ++p)
    for (int row = 0; row < 64; row += 4) m.Cell(p, row, 0, p == 0 ? 0x39 : 0x3C).Cell(p, row + 2, 0, 0x7F);
  PlaySong(m.data());
  auto left = Left(sound::RenderFor(2.5 * 128 / 18.2));
  EXPECT_TRUE(sound::CurrentStatus().looped);
  auto onsets = Onsets(left);
  ASSERT_GE(onsets.size(), 72u);
  for (size_t k = 2; k < onsets.size(); ++k)
    EXPECT_NEAR(double(onsets[k] - onsets[1]), double(TickFrame(4 * k) - TickFrame(4)), kRate / 1000.0) << "note " << k;
  // Notes 32 and 64 begin the second and third pass: pattern 0 again.
  for (size_t k : {size_t{16}, size_t{32}, size_t{48}, size_t{64}}) {
    double hz = Pitch(left, onsets[k] + 200, onsets[k] + 2000);
    EXPECT_NEAR(hz, k % 32 == 0 ? 437.72 : 520.40, 2.0) << "note " << k;
  }
}

TEST_F(Music, ASongStartsAgainFromItsFirstEntry) {
  Module m(2, {0x00, 0x01});
  m.Instrument(0, kSine).Instrument(1, kSine);
  for (int row = 0; row < 64; row += 2) m.Cell(0, row, 0, static_cast<uint8_t>(0x30 + row / 4));
  for (int row = 0; row < 64; row += 2) m.Cell(1, row, 1, static_cast<uint8_t>(0x20 + row / 4));
  PlaySong(m.data());
  auto fresh = sound::RenderFor(1.0);
  sound::RenderFor(8.0);  // now in the second pattern
  StopMusic();
  PlaySong(m.data());  // the F-key path
  EXPECT_EQ(sound::CurrentStatus().ticks, 0u);
  auto again = sound::RenderFor(1.1);
  // After the old notes' release the stream is the fresh start, sample for sample.
  bool found = false;
  for (size_t lead = 0; lead <= 2048 && !found; lead += 2)
    found = std::equal(fresh.begin(), fresh.end(), again.begin() + static_cast<std::ptrdiff_t>(lead));
  EXPECT_TRUE(found);
}

TEST_F(Music, FadeLowersOneStepPerTickAndIsSilentAfter63) {
  Module m(1);
  m.Instrument(0, kSine).Cell(0, 0, 0, 0x39);
  PlaySong(m.data());
  auto reference = Left(sound::RenderFor(8.0));
  StartFresh(m.data());
  const double fade_at = 1.0;
  auto faded = Left(sound::RenderFor(8.0, fade_at));
  EXPECT_EQ(sound::CurrentStatus().state, State::Fading);
  EXPECT_EQ(sound::CurrentStatus().fade_step, 63);
  EXPECT_GT(sound::CurrentStatus().ticks, 140u) << "playback goes on while silent";

  const auto call = static_cast<size_t>(fade_at * kRate);
  uint64_t tick = 0;
  while (TickFrame(tick) <= call) ++tick;
  // Until the next tick nothing changes.
  EXPECT_TRUE(
      std::equal(faded.begin(), faded.begin() + static_cast<std::ptrdiff_t>(TickFrame(tick)), reference.begin()));
  double previous = 1.0;
  for (int step = 1; step <= 63; ++step, ++tick) {
    size_t from = TickFrame(tick), to = TickFrame(tick + 1);
    double ratio = Rms(faded, from, to) / Rms(reference, from, to);
    if (step < 63) {
      EXPECT_GT(ratio, 0.0) << "step " << step;
      EXPECT_LT(ratio, previous) << "step " << step;
      EXPECT_NEAR(20 * std::log10(ratio), -0.75 * step, step < 40 ? 0.1 : 1.0) << "step " << step;
    }
    previous = ratio;
  }
  EXPECT_EQ(Peak(faded, TickFrame(tick - 1)), 0) << "silent from the 63rd step on";
}

TEST_F(Music, StopSilencesEveryVoiceWithinMilliseconds) {
  // Nine notes that would never release by themselves, three of them drums.
  Module m(1);
  for (int c = 0; c < 9; ++c) m.Instrument(c, kHeld).Cell(0, 1, c, static_cast<uint8_t>(0x30 + 2 * c));
  m.Cell(0, 0, 0, 0, 0x05);  // drum mode: channels 6 to 8 strike the rhythm section
  PlaySong(m.data());
  auto before = Left(sound::RenderFor(1.0));
  ASSERT_GT(Rms(before, kRate / 2, before.size()), 1000.0);
  auto after = Left(sound::RenderFor(0.2, -1, 0.0));
  EXPECT_EQ(sound::CurrentStatus().state, State::Silent);
  size_t last = 0;  // the last sample above -60 dBFS
  for (size_t i = 0; i < after.size(); ++i)
    if (std::abs(int{after[i]}) > 32) last = i;
  EXPECT_LT(last, size_t{kRate / 200}) << "audible for " << double(last) * 1000 / kRate << " ms";
  EXPECT_EQ(Peak(after, kRate / 100), 0) << "nothing at all after 10 ms";
}

// Every clock reading of a day, in hundredths and in whole seconds, picks each song
// equally often: a front end with a coarse clock must not favour any song.
TEST(StartSong, AllTenSongsAreEquallyLikelyOverADay) {
  for (uint32_t per_second : {100u, 1u}) {
    const uint32_t seeds = 86400 * per_second;
    std::array<uint32_t, presentation::kSongCount + 1> count{};
    for (uint32_t seed = 0; seed < seeds; ++seed) {
      int song = presentation::RandomSongNumber(seed);
      ASSERT_GE(song, 1);
      ASSERT_LE(song, presentation::kSongCount);
      ++count[song];
    }
    for (int n = 1; n <= presentation::kSongCount; ++n)
      EXPECT_NEAR(double(count[n]) / seeds, 1.0 / presentation::kSongCount, 0.005)
          << "song " << n << ", clock in 1/" << per_second << " s";
  }
}

// One whole pass of each song's order list, as the program plays it.
class StoredSong : public Music, public ::testing::WithParamInterface<int> {};

TEST_P(StoredSong, PlaysAFullPassAudiblyWithoutClipping) {
  const int n = GetParam();
  presentation::FillSongTable();
  StartFresh(presentation::SongTable[n]);
  double squares = 0, seconds = 0;
  int peak = 0;
  while (!sound::CurrentStatus().looped && seconds < 600) {
    auto window = sound::RenderFor(10.0);
    double sum = 0;
    for (int16_t x : window) sum += x, squares += double(x) * x;
    peak = std::max(peak, Peak(window));
    seconds += 10;
    // A lopsided patch (a half-wave operator, heavy feedback) shifts the mix
    // while it plays: lost headroom, and a thump when the song stops or changes
    // there. A whole-pass mean hides a passage that does it, so every window counts.
    const double dc_db = 20 * std::log10(std::abs(sum / double(window.size())) / 32768 + 1e-12);
    EXPECT_LT(dc_db, -55.0) << "DC offset in the 10 s from " << seconds - 10 << " s";
  }
  EXPECT_TRUE(sound::CurrentStatus().looped) << "the order list ends within 10 minutes";
  const double frames = seconds * kRate * 2;
  const double rms_db = 20 * std::log10(std::sqrt(squares / frames) / 32768);
  // Audible; the songs' common loudness is held as ears weigh it, in LUFS, with
  // the songs' other tests (full-band RMS ranks a sub-bass song too loud).
  EXPECT_GT(rms_db, -30.0);
  EXPECT_LT(peak, 32767) << "clipped";
  EXPECT_EQ(sound::CurrentStatus().state, State::Playing) << "it plays on after its end";
}

INSTANTIATE_TEST_SUITE_P(Songs, StoredSong, ::testing::Range(1, presentation::kSongCount + 1),
                         [](const auto& song) { return "Song" + std::to_string(song.param); });

// The whole program on the headless front end: the player runs with no device,
// and the program behaves as before.
TEST(MusicInProgram, SongsFollowTheKeysAndStopOnEveryWayOut) {
  // Start-up fills the table with the stored songs; where there are none yet, these play.
  std::vector<Module> stand_ins;
  for (int n = 1; n <= presentation::kSongCount; ++n)
    stand_ins.push_back(std::move(Module(1).Instrument(0, kSine).Cell(0, 0, 0, static_cast<uint8_t>(0x30 + n))));
  for (int n = 1; n <= presentation::kSongCount; ++n) presentation::SongTable[n] = stand_ins[n - 1].data();
  headless::Session s;
  s.Key('x')
      .Check([](headless::Session&) {
        EXPECT_EQ(sound::CurrentStatus().state, State::Playing);
        EXPECT_NE(sound::CurrentStatus().module, nullptr);
      })
      .Extended(headless::kF1 + 2)
      .Check([](headless::Session&) {
        EXPECT_EQ(sound::CurrentStatus().module, presentation::SongTable[3]);
        EXPECT_GT(Peak(sound::RenderFor(2.0)), 1000) << "the player is live";
      })
      .Extended(headless::kF1 + 2)
      .Check([](headless::Session&) {
        EXPECT_EQ(sound::CurrentStatus().module, presentation::SongTable[3]);
        EXPECT_EQ(sound::CurrentStatus().ticks, 0u) << "started again from its first entry";
      })
      .Key(59)  // ';' has the F1 scan code's value but is a character
      .Extended(headless::kF11)
      .Check([](headless::Session&) { EXPECT_EQ(sound::CurrentStatus().module, presentation::SongTable[3]); })
      .Extended(headless::kF10)
      .Check([](headless::Session&) {
        EXPECT_EQ(sound::CurrentStatus().module, presentation::SongTable[10]);
        sound::RenderFor(0.5);  // no device here: the test moves the stream on
      })
      .Extended(headless::kDown)
      .Key(13)
      .Extended(headless::kF1 + 4)  // ends the information page's pause prompt, nothing more
      .Check([](headless::Session&) {
        EXPECT_EQ(sound::CurrentStatus().module, presentation::SongTable[10]);
        EXPECT_GT(sound::CurrentStatus().ticks, 0u) << "the song was not started again";
      })
      .Key(27);
  EXPECT_EQ(s.Run(shell::RunProgram), 0);
  EXPECT_EQ(sound::CurrentStatus().state, State::Silent);
  EXPECT_EQ(pc::CursorRow0(), 22);
  EXPECT_FALSE(sound::OutputOpen());

  // A break ends the program elsewhere; the shut-down hook stops the music.
  headless::Session b;
  b.Key('x').Check([](headless::Session&) { EXPECT_NE(sound::CurrentStatus().state, State::Silent); }).Break();
  EXPECT_EQ(b.Run(shell::RunProgram), 255);
  EXPECT_EQ(sound::CurrentStatus().state, State::Silent);
}

}  // namespace
