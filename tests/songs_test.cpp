// The stored songs against their catalogue, and the song compiler: what it
// writes for the notation and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "assets/assets.h"
#include "platform/hsc_module.h"
#include "platform/sound.h"
#include "presentation/music.h"
#include "tools/loudness.h"
#include "tools/song_checker.h"
#include "tools/song_compiler.h"
#include "tools/song_decompiler.h"

namespace {

constexpr std::size_t kOrders = hsc::kOrderOffset;
constexpr std::size_t kPatterns = hsc::kPatternOffset;
constexpr std::size_t kPatternBytes = hsc::kPatternBytes;

// The catalogue, and the table the program plays from: FillSongTable finds each
// module where the last one ends, by the player's own measure.
TEST(StoredSongs, MatchTheCatalogue) {
  presentation::FillSongTable();
  const unsigned char* groups[] = {assets::SongGroup1, assets::SongGroup2, assets::SongGroup3};
  const std::size_t sizes[] = {assets::SongGroup1Size, assets::SongGroup2Size, assets::SongGroup3Size};
  static_assert(std::size(groups) == presentation::kSongGroups);
  std::size_t used[presentation::kSongGroups] = {};
  for (int song = 1; song <= presentation::kSongCount; ++song) {
    SCOPED_TRACE("song " + std::to_string(song));
    const presentation::SongEntry& e = presentation::kSongs[song - 1];
    const std::size_t size = kPatterns + kPatternBytes * e.patterns;
    const int g = e.group - 1;
    ASSERT_LE(used[g] + size, sizes[g]);
    const unsigned char* m = groups[g] + used[g];
    used[g] += size;
    EXPECT_EQ(presentation::SongTable[song], m);
    EXPECT_EQ(sound::ModuleSize(m), size) << "the player reads the module whole and no further";
    EXPECT_TRUE(sound::Playable(m, size));

    std::set<int> played;
    for (int i = 0; i < e.orders; ++i) {
      ASSERT_LT(m[kOrders + i], e.patterns) << "order entry " << i;
      played.insert(m[kOrders + i]);
    }
    EXPECT_EQ(m[kOrders + e.orders], 0xFF);
    EXPECT_EQ(static_cast<int>(played.size()), e.patterns) << "every pattern is played";

    for (const song_compiler::Problem& p : song_compiler::CheckModule(m, size)) ADD_FAILURE() << p.what;
    for (const song_compiler::Problem& p : song_compiler::CheckSlot(song, m, size)) ADD_FAILURE() << p.what;
  }
  for (int g = 0; g < presentation::kSongGroups; ++g) {
    EXPECT_EQ(used[g], sizes[g]) << "group " << g + 1 << " holds only its modules";
    EXPECT_LT(sizes[g], 65536u) << "group " << g + 1;
  }
}

// One pass of a module's order list, row by row: each row's 18 cell bytes and
// its length in ticks (the speed the row itself may set included).
struct PassRow {
  std::vector<uint8_t> cells;
  int ticks;
};

std::vector<PassRow> ReadPass(const unsigned char* m) {
  std::vector<PassRow> rows;
  int speed = 2;
  for (int pos = 0; pos < 50 && m[kOrders + pos] != 0xFF; ++pos) {
    const unsigned char* p = m + kPatterns + kPatternBytes * m[kOrders + pos];
    for (int r = 0; r < 64; ++r) {
      const unsigned char* row = p + 18 * r;
      bool brk = false;
      for (int c = 0; c < 9; ++c) {
        if (row[2 * c] & 0x80) continue;  // an instrument change carries no effect
        if (row[2 * c + 1] >> 4 == 0xF) speed = (row[2 * c + 1] & 15) + 1;
        brk = brk || row[2 * c + 1] == 0x01;
      }
      rows.push_back({std::vector<uint8_t>(row, row + 18), speed});
      if (brk) break;
    }
  }
  return rows;
}

// A pass must be a piece, not a short loop played over and over. Fresh material
// is the time of the rows that begin a 16-row stretch (a bar at four rows a
// beat, all nine channels) not heard earlier in the pass; the stretch wraps
// into the loop. A four-bar phrase repeated for a whole pass has at most four
// bars of it.
struct PassLength {
  double seconds = 0, fresh = 0;
};

PassLength MeasurePass(const unsigned char* m) {
  const std::vector<PassRow> rows = ReadPass(m);
  PassLength pass;
  std::set<std::vector<uint8_t>> heard;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    pass.seconds += rows[i].ticks / 18.2;
    std::vector<uint8_t> stretch;
    for (std::size_t k = 0; k < 16; ++k) {
      const PassRow& r = rows[(i + k) % rows.size()];
      stretch.insert(stretch.end(), r.cells.begin(), r.cells.end());
    }
    if (heard.insert(stretch).second) pass.fresh += rows[i].ticks / 18.2;
  }
  return pass;
}

// Every song needs a pass of a minute or more, at least 30 s of fresh material,
// and at least a third of the pass fresh (the catalogue's pattern and order counts
// bound it: a pattern played again is the same bytes).
TEST(StoredSongs, APassIsAPieceNotAShortLoop) {
  presentation::FillSongTable();
  for (int song = 1; song <= presentation::kSongCount; ++song) {
    SCOPED_TRACE("song " + std::to_string(song));
    const PassLength pass = MeasurePass(presentation::SongTable[song]);
    EXPECT_GE(pass.seconds, 60.0);
    EXPECT_GE(pass.fresh, 30.0);
    EXPECT_GE(pass.fresh, pass.seconds / 3) << pass.fresh / pass.seconds * 100 << " % of " << pass.seconds << " s";
  }
}

// The meter against the standard's own reference: a 1 kHz sine at -23 dBFS in both
// channels reads -23 LUFS; silence and passages 20 dB down are gated out; the
// weighting counts the presence range up and the sub-bass down.
TEST(Loudness, MeasuresAsTheStandardWeighsAndGates) {
  constexpr int kRate = sound::kRate;
  auto tone = [](std::vector<int16_t>& out, double hz, double dbfs, double seconds) {
    const double amplitude = 32768 * std::pow(10, dbfs / 20), pi = std::acos(-1.0);
    for (long i = 0; i < std::lround(seconds * kRate); ++i) {
      const auto s = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * pi * hz * double(i) / kRate)));
      out.push_back(s);
      out.push_back(s);
    }
  };
  auto lufs = [](const std::vector<int16_t>& stereo) {
    loudness::Meter meter(kRate);
    meter.Add(stereo.data(), stereo.size() / 2);
    return meter.Lufs();
  };
  std::vector<int16_t> reference, gated, bright, deep;
  tone(reference, 1000, -23, 10);
  EXPECT_NEAR(lufs(reference), -23.0, 0.1);
  tone(gated, 1000, -23, 10);
  tone(gated, 1000, -43, 10);
  tone(gated, 1000, -200, 10);
  EXPECT_NEAR(lufs(gated), -23.0, 0.1);
  tone(bright, 8000, -23, 10);
  EXPECT_NEAR(lufs(bright), -23.0 + 4.0 - 0.7, 0.2);  // the shelf's 4 dB, less what 1 kHz already gets
  tone(deep, 30, -23, 10);
  EXPECT_LT(lufs(deep), -23.0 - 2.0);
  EXPECT_EQ(lufs({}), -HUGE_VAL);
}

// Every stored song, one pass on every emulator the program offers: sound in both
// channels and no sample at the emulator's ceiling; on the default emulator the
// song lies within 1 LU of the songs' common level, so a switch of song keeps the
// volume the listener chose.
constexpr double kSongLoudness = -19.5;  // LUFS

class EverySong : public testing::TestWithParam<std::tuple<int, sound::Emulator>> {};

TEST_P(EverySong, SoundsInBothChannelsUnclippedAndAsLoudAsTheOthers) {
  const auto [song, emulator] = GetParam();
  sound::UseEmulator(emulator);
  presentation::FillSongTable();
  const auto frames = static_cast<uint64_t>(MeasurePass(presentation::SongTable[song]).seconds * sound::kRate);
  presentation::PlaySong(presentation::SongTable[song]);
  loudness::Meter meter(sound::kRate);
  int peak[2] = {0, 0};
  sound::RenderFrames(frames, UINT64_MAX, UINT64_MAX, [&](const int16_t* stereo, std::size_t n) {
    for (std::size_t i = 0; i < 2 * n; ++i) peak[i % 2] = std::max(peak[i % 2], std::abs(int{stereo[i]}));
    meter.Add(stereo, n);
    return true;
  });
  presentation::StopMusic();
  EXPECT_GT(std::min(peak[0], peak[1]), 2000) << "left " << peak[0] << ", right " << peak[1];
  EXPECT_LT(std::max(peak[0], peak[1]), sound::Ceiling(emulator));
  if (emulator == sound::Emulator::Nuked) {
    EXPECT_NEAR(meter.Lufs(), kSongLoudness, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, EverySong,
                         testing::Combine(testing::Range(1, presentation::kSongCount + 1),
                                          testing::ValuesIn(sound::kEmulators)),
                         [](const auto& test) {
                           return "song" + std::to_string(std::get<0>(test.param)) + "_" +
                                  sound::EmulatorName(std::get<1>(test.param));
                         });

// What a command prints on stdout and stderr, and its exit status.
std::string Shell(const std::string& command, int& status) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string said;
  char buf[512];
  while (pipe && fgets(buf, sizeof buf, pipe)) said += buf;
  status = pipe ? pclose(pipe) : -1;
  return said;
}

// The WAV format's 32-bit sizes hold about six hours: a longer render is refused
// before anything is written; one within it is a well-formed file of that length.
TEST(RenderSong, RefusesWhatAWavFileCannotHoldAndWritesWhatItCan) {
  const std::string wav = testing::TempDir() + "/render.wav";
  std::remove(wav.c_str());
  int status = 0;
  for (const char* seconds : {"1e6", "21598", "inf"}) {
    const std::string said = Shell(std::string(QUARVEL_RENDER_SONG) + " 3 " + seconds + " " + wav, status);
    EXPECT_NE(status, 0) << seconds;
    EXPECT_FALSE(std::ifstream(wav).good()) << seconds;
    if (std::string(seconds) != "inf") {
      EXPECT_NE(said.find("does not fit in a WAV file"), std::string::npos) << said;
    }
  }
  Shell(std::string(QUARVEL_RENDER_SONG) + " 3 0.5 " + wav + " --emulator satoh", status);
  ASSERT_EQ(status, 0);
  std::ifstream in(wav, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
  };
  const uint32_t data = std::lround(0.5 * sound::kRate) * 4;
  ASSERT_EQ(bytes.size(), 44 + data);
  EXPECT_EQ(u32(4), 36 + data);
  EXPECT_EQ(u32(40), data);
}

// A small valid song; tests add or replace lines.
const std::string kHead =
    "title \"t\"\n"
    "patterns 1\n"
    "orders 1\n"
    "ticks 2\n"
    "patch lead 0 61 62 00 1C E1 F2 16 16 00 00 00 00\n"
    "patch alt 9 01 01 00 1A F6 F7 F6 F7 04 00 00 00\n";

std::vector<uint8_t> Compile(const std::string& text) {
  std::vector<uint8_t> m;
  std::string error;
  std::vector<std::string> warnings;
  EXPECT_TRUE(song_compiler::CompileSong(text, "t.song", m, error, &warnings)) << error;
  for (const std::string& w : warnings) ADD_FAILURE() << w;
  return m;
}

uint8_t Cell(const std::vector<uint8_t>& m, int pattern, int row, int channel, int byte) {
  return m.at(kPatterns + kPatternBytes * pattern + (9 * row + channel) * 2 + byte);
}

// A one-bar phrase for a whole pass of 35 s, its last bar changed once: at least
// the bar is fresh, at most one pattern's worth (the row that sets the speed and
// the stretches reaching the changed bar count), far below what a song needs.
TEST(StoredSongs, FreshMaterialIsWhatThePassHasNotPlayedYet) {
  std::string text = kHead +
                     "track a [ C-4 . E-4 . G-4 . E-4 . ]*8\n"
                     "track b [ C-4 . E-4 . G-4 . E-4 . ]*7 C-4 . F-4 . A-4 . F-4 .\n"
                     "pattern p\n  0 a\npattern q\n  0 b\norder p p p p q\n";
  text.replace(text.find("patterns 1\norders 1"), 19, "patterns 2\norders 5");
  const std::vector<uint8_t> m = Compile(text);
  ASSERT_FALSE(m.empty());
  const PassLength pass = MeasurePass(m.data());
  const double row = 2 / 18.2;
  EXPECT_NEAR(pass.seconds, 5 * 64 * row, 1e-9);
  EXPECT_GE(pass.fresh, 8 * row);
  EXPECT_LE(pass.fresh, 64 * row);
}

TEST(SongCompiler, WritesWhatTheNotationSays) {
  const std::vector<uint8_t> m = Compile(kHead +
                                         "patch b 1 01 01 00 1A F6 F7 F6 F7 04 00 00 00\n"
                                         "patch c 2 01 01 00 1A F6 F7 F6 F7 04 00 00 00\n"
                                         "track t C-4 A-4 === @alt C#0 C-8 . G-4:vol3 :up2 @lead\n"
                                         "track u C-4\n"
                                         "track c . . . . . . . . . E-4/G-4/C-5\n"
                                         "pattern p rows 48\n"
                                         "  0 t\n"
                                         "  1 u+2\n"
                                         "  2 c.2 & c.1>1\n"
                                         "order p\n");
  ASSERT_EQ(m.size(), kPatterns + kPatternBytes);
  EXPECT_EQ(m[2], 0x00);  // patch bytes as written, carrier first
  EXPECT_EQ(m[12 * 9 + 4], 0xF6);
  EXPECT_EQ(m[kOrders], 0);
  EXPECT_EQ(m[kOrders + 1], 0xFF);
  // sounding middle C is note byte 0x30, A4 0x39; the range ends at C#0 and C8
  const uint8_t notes[] = {0x30, 0x39, 0x7F, 0x80, 0x01, 0x60, 0x00, 0x37, 0x00};
  for (int r = 0; r < 9; ++r) EXPECT_EQ(Cell(m, 0, r, 0, 0), notes[r]) << "row " << r;
  EXPECT_EQ(Cell(m, 0, 3, 0, 1), 9);  // the instrument change names slot 9
  EXPECT_EQ(Cell(m, 0, 7, 0, 1), 0xC3);
  EXPECT_EQ(Cell(m, 0, 8, 0, 1), 0x12);
  EXPECT_EQ(Cell(m, 0, 0, 1, 0), 0x32);   // transposed up two semitones
  EXPECT_EQ(Cell(m, 0, 9, 2, 0), 0x3C);   // voice 2 of the chord: C5
  EXPECT_EQ(Cell(m, 0, 10, 2, 0), 0x37);  // and voice 1 a row later: G4
  EXPECT_EQ(Cell(m, 0, 0, 0, 1), 0xF1);   // the speed on row 0 of the first position
  EXPECT_EQ(Cell(m, 0, 47, 0, 1), 0x01);  // rows 48: a break on row 47
}

TEST(SongCompiler, GrooveSetsTheSpeedOnEveryRow) {
  std::string text = kHead + "track t [ C-4 . ]*32\npattern p\n  0 t\norder p\n";
  text.replace(text.find("ticks 2"), 7, "ticks 3 2");
  const std::vector<uint8_t> m = Compile(text);
  for (int r = 0; r < 64; ++r) EXPECT_EQ(Cell(m, 0, r, 0, 1), r % 2 ? 0xF1 : 0xF2) << "row " << r;
}

TEST(SongCompiler, RefusesWhatThePlayerWouldMisplay) {
  const std::string ok = "track t C-4\npattern p\n  0 t\norder p\n";
  struct Case {
    std::string text;
    std::string where, what;
  } cases[] = {
      {kHead + ok + "pattern q\n  0 t\n", "t.song:11:", "patterns 1"},  // drifted from the catalogue
      {kHead + "track t C-4\npattern p\n  0 t\norder p p\n", "t.song:10:", "orders 1"},
      {kHead + "track t C-4 H-4\n", "t.song:7:", "not a note"},
      {kHead + "track t C-4\npattern p\n  0 t+49\norder p\n", "t.song:7:", "outside C#0..C-8"},
      {kHead + "track t C-0\npattern p\n  0 t\norder p\n", "t.song:7:", "outside C#0..C-8"},
      {kHead + "track t C-4:06\npattern p\n  0 t\norder p\n", "t.song:7:", "drum mode off"},
      {kHead + "track t C-4:D2\npattern p\n  0 t\norder p\n", "t.song:7:", "jumps"},
      {kHead + "track t C-4:03\npattern p\n  0 t\norder p\n", "t.song:7:", "fade-in"},
      {kHead + "track t C-4:E1\npattern p\n  0 t\norder p\n", "t.song:7:", "does nothing"},
      {kHead + "track t C-4:69\npattern p\n  0 t\norder p\n", "t.song:7:", "feedback"},
      // channel 4 still has its empty default instrument 4
      {kHead + "track t C-4\npattern p\n  4 t\norder p\n", "t.song:7:", "empty"},
      {kHead + "track t C-4 [ :down15 ]*50\npattern p\n  0 t\norder p\n", "t.song:7:", "outside 0..1023"},
      {kHead + "track t C-4 [ :up15 ]*30\npattern p\n  0 t\norder p\n", "t.song:7:", "outside 0..1023"},
      // a volume set late in the song is still in force when the loop plays row 0 again
      {kHead + "patterns 2\norders 2\ntrack t C-4\ntrack u C-4:vol5\npattern p\n  0 t\npattern q\n  0 u\n"
               "order p q\n",
       "t.song:9:", "after the loop"},
      // a held note at the end rings into an opening that is silent on its channel for two rows
      {kHead + "patterns 2\norders 2\ntrack t C-4\ntrack u . . C-4 ===\npattern p\n  0 u\npattern q\n  0 t\n"
               "order p q\n",
       "t.song:9:", "rings into 2 rows"},
      {kHead + "track t C-4 @none\n", "t.song:7:", "no patch named"},
      // a second line for a channel would drop the first one's notes
      {kHead + "track t C-4\npattern p\n  0 t\n  0 t\norder p\n", "t.song:10:", "channel 0 is already given on line 9"},
      {kHead + "track t C-4\npattern p\n  0 nothing\norder p\n", "t.song:9:", "no track named"},
      {kHead + "track t C-4/E-4\npattern p\n  0 t\norder p\n", "t.song:7:", "needs a voice"},
      {kHead + "track t [ C-4 ]*40 [ C-4 ]*30\n", "t.song:7:", "longer than 64 rows"},
      {kHead + "track t [ C-4\n", "t.song:7:", "never closed"},
      {kHead + "track t . . . C-4\npattern p rows 2\n  0 t\norder p\n", "t.song:9:", "after the pattern's last row"},
      {kHead + "track t C-4\npattern p\n  0 t\norder q\n", "t.song:10:", "no pattern named"},
      {kHead + "patch zero 3 00 00 00 00 00 00 00 00 00 00 00 00\n", "t.song:7:", "all zero"},
      {kHead + "patch again 0 01 01 00 1A F6 F7 F6 F7 04 00 00 00\n", "t.song:7:", "already holds"},
      {kHead + "patch big 128 01 01 00 1A F6 F7 F6 F7 04 00 00 00\n", "t.song:7:", "patch slot"},
      {"patterns 1\norders 1\ntrack t C-4\npattern p\n  0 t\norder p\n", "t.song:6:", "ticks"},
      {kHead + "patterns 51\n", "t.song:7:", "1 to 50"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> m;
    std::string error;
    EXPECT_FALSE(song_compiler::CompileSong(c.text, "t.song", m, error)) << c.text;
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
    EXPECT_TRUE(m.empty());
  }
}

// Tracks no pattern plays, directly or through a track that includes them, are
// reported, in the order written; the module is still made.
TEST(SongCompiler, WarnsOfTracksNeverPlayed) {
  std::vector<uint8_t> m;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(song_compiler::CompileSong(kHead + "track part C-4\ntrack whole {part} {part}\ntrack lost D-4\n"
                                                 "track alsolost {lost}\npattern p\n  0 whole\norder p\n",
                                         "t.song", m, error, &warnings))
      << error;
  EXPECT_FALSE(m.empty());
  EXPECT_EQ(warnings, (std::vector<std::string>{"t.song:9: track lost is never played",
                                                "t.song:10: track alsolost is never played"}));
}

// Faults the notation cannot write, as raw bytes.
TEST(SongCompiler, CheckerRefusesBadModuleBytes) {
  const std::vector<uint8_t> good = Compile(kHead +
                                            "patterns 2\norders 2\ntrack t C-4\npattern p\n  0 t\n"
                                            "pattern q\n  0 t\norder p q\n");
  ASSERT_TRUE(song_compiler::CheckModule(good.data(), good.size()).empty());
  const std::size_t cell = kPatterns + 2 * 9;  // pattern 0, row 1, channel 0
  struct Case {
    std::size_t at;
    uint8_t note, effect;
    std::size_t size;
    std::string what;
  } cases[] = {
      {0, 0, 0, good.size() - 1, "1587 + 1152"},
      {0, 0, 0, 1587, "1587 + 1152"},
      {kOrders, 0x81, 0, 0, "only pattern numbers"},  // a jump as entry 0
      {kOrders + 1, 0x05, 0, 0, "has only 2"},
      {kOrders + 1, 0xFF, 0, 0, "pattern 1 is never played"},
      {kOrders, 0xFF, 0, 0, "empty"},
      {cell, 0x61, 0, 0, "plays as a key-off"},
      {cell, 0x7E, 0, 0, "plays as a key-off"},
      {cell, 0x80, 200, 0, "not below 128"},
      {cell, 0x80, 5, 0, "instrument 5 is empty"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> m = good;
    if (c.size) m.resize(c.size);
    if (c.at) {
      m[c.at] = c.note;
      if (c.at >= kPatterns) m[c.at + 1] = c.effect;
    }
    const auto problems = song_compiler::CheckModule(m.data(), m.size());
    ASSERT_FALSE(problems.empty()) << c.what;
    EXPECT_NE(problems[0].what.find(c.what), std::string::npos) << problems[0].what;
  }
  // a speed set late in the song and never set on row 0 of the first position
  std::vector<uint8_t> m = good;
  m[kPatterns + 1] = 0;                                 // pattern 0, row 0, channel 0: no F1
  m[kPatterns + kPatternBytes + 2 * 9 + 2 + 1] = 0xF5;  // pattern 1, row 1, channel 1
  const auto problems = song_compiler::CheckModule(m.data(), m.size());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].what.find("ticks a row after the loop"), std::string::npos) << problems[0].what;
}

// The notation and modules from a tracker, both ways.
std::vector<uint8_t> Notation(const std::vector<uint8_t>& m, std::string& text) {
  std::string error;
  EXPECT_TRUE(song_compiler::Decompile(m.data(), m.size(), "t", text, error)) << error;
  return Compile(text);
}

TEST(SongNotation, EveryStoredSongComesBackByteForByteThroughItsModule) {
  std::vector<std::filesystem::path> songs;
  for (const auto& f : std::filesystem::directory_iterator(std::string(QUARVEL_SOURCE_DIR) + "/assets/music"))
    if (f.path().extension() == ".song") songs.push_back(f.path());
  ASSERT_EQ(songs.size(), std::size(presentation::kSongs)) << "every song file is in the catalogue";
  for (const auto& path : songs) {
    std::ifstream in(path);
    const std::vector<uint8_t> module = Compile({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    std::string text, again;
    const std::vector<uint8_t> back = Notation(module, text);
    EXPECT_EQ(back, module) << path.filename();
    EXPECT_EQ(Notation(back, again), module) << path.filename();
    EXPECT_EQ(again, text) << path.filename();
  }
}

// Two patterns, two order entries, speed F1 on row 0.
std::vector<uint8_t> Small() {
  return Compile(kHead +
                 "patterns 2\norders 2\ntrack t C-4 === @alt D-4:vol3 :up2 @lead\npattern p\n  0 t\n"
                 "pattern q\n  0 t\norder p q\n");
}

TEST(SongNotation, AModuleWithoutASpeedKeepsThePlayersOwn) {
  std::vector<uint8_t> m = Small();
  ASSERT_EQ(m[kPatterns + 1], 0xF1);
  m[kPatterns + 1] = 0;
  std::string text;
  EXPECT_EQ(Notation(m, text), m);
  EXPECT_NE(text.find("ticks default"), std::string::npos);
}

TEST(SongNotation, RefusesModulesThePlayerWouldMisplayOrTheNotationCannotSay) {
  const std::vector<uint8_t> good = Small();
  struct Case {
    std::size_t at;
    uint8_t value;
    std::string what;
  } cases[] = {
      {kOrders, 0x81, "order entry 0 is 0x81; only pattern numbers"},  // a jump the player would crash on
      {kOrders + 3, 0x01, "order entry 3 lies after the end marker"},
      {kOrders + 50, 0x00, "order byte 50 is never played"},
      {kPatterns + 2 * 9 + 1, 0x95, "effect 95 does nothing in the player"},
      {kPatterns + 36, 0x85, "instrument change written as note byte 0x85"},  // row 2, channel 0: @alt
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> m = good;
    m[c.at] = c.value;
    std::string text, error;
    EXPECT_FALSE(song_compiler::Decompile(m.data(), m.size(), "t", text, error)) << c.what;
    EXPECT_NE(error.find(c.what), std::string::npos) << "wanted \"" << c.what << "\", got \"" << error << "\"";
  }
}

// The tool: a module for a slot must keep the slot's counts.
TEST(SongNotation, HsccRefusesAModuleThatDriftsFromItsSlot) {
  const std::vector<uint8_t> m = Small();
  const std::string dir = testing::TempDir(), in = dir + "/tune.hsc", out = dir + "/01-open-door.song";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size()));
  std::remove(out.c_str());
  int status = 0;
  const std::string said = Shell(std::string(QUARVEL_HSCC) + " --notation " + in + " " + out, status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(said, in + ": song 1 of the catalogue has 3 patterns; this module has 2\n" + in +
                      ": song 1 of the catalogue has 5 order entries; this module has 2\n");
  EXPECT_FALSE(std::ifstream(out).good());
  // A name numbered past the catalogue is no free pass: refused, not written.
  const std::string past = dir + "/" + std::to_string(presentation::kSongCount + 1) + "-extra.song";
  EXPECT_EQ(Shell(std::string(QUARVEL_HSCC) + " --notation " + in + " " + past, status),
            past + ": the catalogue has songs 1 to " + std::to_string(presentation::kSongCount) + ", not " +
                std::to_string(presentation::kSongCount + 1) + "\n");
  EXPECT_NE(status, 0);
  EXPECT_FALSE(std::ifstream(past).good());
  // Under a name of no slot it is written, and compiles back to the module.
  ASSERT_EQ(std::system((std::string(QUARVEL_HSCC) + " --notation " + in + " " + dir + "/tune.song").c_str()), 0);
  ASSERT_EQ(std::system((std::string(QUARVEL_HSCC) + " " + dir + "/again.hsc " + dir + "/tune.song").c_str()), 0);
  std::ifstream again(dir + "/again.hsc", std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), m);
}

}  // namespace
