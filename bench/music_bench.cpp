// The music player's figures: CPU share of one core for real-time output with each
// OPL emulator, the latency of a song switch, and the loudness of the stored songs.
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_device.h"
#include "presentation/music.h"

namespace {

using Patch = std::array<uint8_t, 12>;

// Lays out a module as ReadPass reads one: 12-byte patches from offset 0, a 51-byte order list at
// 1536 ended by 0xFF, then patterns of 64 rows × 9 channels × 2 bytes = 1,152 bytes each from
// 1587. note fills only the first byte of each cell; the second stays 0.
std::vector<uint8_t> BuildModule(int patterns, const std::vector<Patch>& patches,
                                 uint8_t (*note)(int pattern, int row, int channel)) {
  std::vector<uint8_t> m(1587 + 1152 * static_cast<size_t>(patterns));
  for (size_t i = 0; i < patches.size(); ++i) std::copy(patches[i].begin(), patches[i].end(), m.begin() + 12 * i);
  // Every order entry not used is 0xFF, which ends the list in ReadPass.
  std::fill(m.begin() + 1536, m.begin() + 1587, 0xFF);
  for (int p = 0; p < patterns; ++p) {
    // Order entry p plays pattern p, so the list runs through the patterns once.
    m[1536 + static_cast<size_t>(p)] = static_cast<uint8_t>(p);
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < 9; ++c)
        m[1587 + 1152 * static_cast<size_t>(p) + static_cast<size_t>(9 * row + c) * 2] = note(p, row, c);
  }
  return m;
}

// Nine busy voices: bass, chords, lead, arpeggio and drums, a note on every row.
std::vector<uint8_t> BusyModule() {
  const std::vector<Patch> patches = {
      {0x21, 0x01, 0x00, 0x18, 0xF3, 0xF5, 0x48, 0x55, 0x06, 0x00, 0x00, 0x00},
      {0x21, 0xA2, 0x08, 0x12, 0x52, 0x52, 0x15, 0x15, 0x01, 0x00, 0x00, 0x00},
      {0x21, 0xA2, 0x08, 0x12, 0x52, 0x52, 0x15, 0x15, 0x01, 0x00, 0x00, 0x00},
      {0x21, 0xA2, 0x08, 0x12, 0x52, 0x52, 0x15, 0x15, 0x01, 0x00, 0x00, 0x00},
      {0x61, 0x62, 0x00, 0x1C, 0xE1, 0xF2, 0x16, 0x16, 0x00, 0x00, 0x00, 0x00},
      {0x01, 0x01, 0x00, 0x1A, 0xF6, 0xF7, 0xF6, 0xF7, 0x04, 0x00, 0x00, 0x00},
      {0x01, 0x01, 0x00, 0x0D, 0xF7, 0xFA, 0xF7, 0xFA, 0x0A, 0x00, 0x00, 0x00},
      {0x02, 0x0F, 0x00, 0x00, 0xF7, 0xF8, 0xF7, 0xF8, 0x0E, 0x00, 0x00, 0x00},
      {0x0F, 0x0F, 0x00, 0x00, 0xF9, 0xF8, 0xF9, 0xF8, 0x0E, 0x00, 0x00, 0x00},
  };
  // Notes step through seven values above each channel's base: channel 0, row 1, pattern 0 gives
  // 0x18 + 1 = 0x19, and no note passes 0x3D + 6 = 0x43, so no cell has the 0x80 bit ReadPass
  // skips.
  return BuildModule(4, patches, [](int p, int row, int c) -> uint8_t {
    static const int kBase[9] = {0x18, 0x30, 0x34, 0x37, 0x3C, 0x3C, 0x13, 0x31, 0x3D};
    return static_cast<uint8_t>(kBase[c] + (row * (c + 1) + p * 5) % 7);
  });
}

// Counts CPU time of the calling thread only, so sleeping and other threads add nothing.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Renders in device-sized pieces, as the callback does; returns CPU seconds.
double RenderCost(double seconds) {
  std::vector<int16_t> buf(sound::kDeviceFrames * sound::kChannels);
  // The count is truncated to whole device buffers: seconds × kRate / kDeviceFrames.
  const auto pieces = static_cast<size_t>(seconds * sound::kRate / sound::kDeviceFrames);
  double start = ThreadSeconds();
  for (size_t i = 0; i < pieces; ++i) sound::Render(buf.data(), sound::kDeviceFrames);
  return ThreadSeconds() - start;
}

void CpuShares() {
  const std::vector<uint8_t> busy = BusyModule();
  std::printf("CPU share of one core for real-time output at %d Hz (busy 9-voice module, best of 3 x 20 s):\n",
              sound::kRate);
  for (auto e : {sound::Emulator::Nuked, sound::Emulator::Woody, sound::Emulator::Satoh, sound::Emulator::Ken}) {
    sound::UseEmulator(e);
    sound::Start(busy.data(), busy.size());
    double best = 1e9;
    // The best of three runs is the one least disturbed by other load on the machine.
    for (int run = 0; run < 3; ++run) best = std::min(best, RenderCost(20.0));
    // CPU seconds over 20 s of audio as a percentage: 0.4 s gives 2 %.
    std::printf("  %-6s %5.2f %%%s\n", sound::EmulatorName(e), best / 20.0 * 100.0,
                e == sound::Emulator::Nuked ? "  (the program's choice)" : "");
  }
  // Leaves Nuked selected for the switch and loudness figures that follow.
  sound::UseEmulator(sound::Emulator::Nuked);
}

// A stand-in for the device: the callback runs every buffer period in real time.
void SwitchLatency() {
  using Clock = std::chrono::steady_clock;
  const double buffer_ms = 1000.0 * sound::kDeviceFrames / sound::kRate;
  const Patch soft = {0x21, 0x21, 0x30, 0x3F, 0xF0, 0xF0, 0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00};
  const Patch loud = {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00};
  // Only row 0 of channel 0 holds a note, 0x39, so each song opens with one note; the two patches
  // differ only in their third byte, and the device thread waits for a sample past 1000 in
  // magnitude.
  auto first_row = [](int, int row, int c) -> uint8_t { return row == 0 && c == 0 ? 0x39 : 0; };
  const std::vector<uint8_t> old_song = BuildModule(1, {soft}, first_row);
  const std::vector<uint8_t> new_song = BuildModule(1, {loud}, first_row);

  std::atomic<bool> running{true}, armed{false};
  std::atomic<int64_t> switched_ns{0}, heard_ns{-1};
  // The device thread renders one buffer per period on an absolute schedule: next moves by a fixed
  // period, so a late wakeup does not push later buffers back.
  std::thread device([&] {
    std::vector<int16_t> buf(sound::kDeviceFrames * sound::kChannels);
    auto next = Clock::now();
    while (running) {
      std::this_thread::sleep_until(next);
      next += std::chrono::nanoseconds(int64_t(1e9 * sound::kDeviceFrames / sound::kRate));
      const int64_t called =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
      // armed is read before Render, so a buffer rendered before the switch is never scanned.
      const bool watching = armed;
      sound::Render(buf.data(), sound::kDeviceFrames);
      if (!watching) continue;
      // Steps by two samples, testing every other sample against a magnitude of 1000.
      for (size_t i = 0; i < buf.size(); i += 2)
        if (std::abs(int{buf[i]}) > 1000) {
          // The first loud sample's time is the buffer's call time plus its frame offset; at
          // 44,100 Hz, frame 441 would add 10 ms.
          heard_ns = called + int64_t(1e9 * double(i / 2) / sound::kRate);
          // Disarming keeps later loud samples from overwriting heard_ns.
          armed = false;
          break;
        }
    }
  });

  // A fixed seed gives the same sequence of waits on every run.
  std::mt19937 random(7);
  std::vector<double> from_silence, switching;
  for (int trial = 0; trial < 40; ++trial) {
    // Odd trials switch while the old song plays, even ones from silence, twenty of each.
    const bool from_old = trial % 2 == 1;
    presentation::StopMusic();
    if (from_old) presentation::PlaySong(old_song.data());
    // Waits of 60 to 99 ms land the switch at a different point of the device period each trial.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + random() % 40));
    heard_ns = -1;
    armed = true;
    const auto t0 = Clock::now();
    presentation::StopMusic();  // the F-key path
    presentation::PlaySong(new_song.data());
    while (heard_ns < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms =
        double(heard_ns - std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count()) / 1e6;
    (from_old ? switching : from_silence).push_back(ms);
  }
  running = false;
  device.join();
  presentation::StopMusic();

  // v is a copy sorted so back() is the largest; adding one buffer period to the mean estimates
  // when the first sample is heard.
  auto report = [&](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double mean = 0;
    for (double x : v) mean += x;
    mean /= double(v.size());
    std::printf("  %-20s mean %5.1f ms, max %5.1f ms; heard after about %5.1f ms (one buffer queued)\n", what, mean,
                v.back(), mean + buffer_ms);
  };
  std::printf("F-key switch latency, device buffer %d frames = %.1f ms at %d Hz\n", sound::kDeviceFrames, buffer_ms,
              sound::kRate);
  std::printf(" PlaySong to the first sample of the new song in the callback stream:\n");
  report("from silence:", from_silence);
  report("while a song plays:", switching);
}

// One pass of a stored module's order list as rows: each row's 18 cell bytes and
// its length in ticks. Fresh material is the time of the rows that begin a
// 16-row stretch not heard earlier in the pass (the stretch wraps into the loop).
struct Pass {
  double seconds = 0, fresh_seconds = 0;
};

Pass ReadPass(const uint8_t* m) {
  std::vector<std::vector<uint8_t>> rows;
  std::vector<int> ticks;
  int speed = 2;
  // Reads at most 50 order entries, stopping at the first 0xFF.
  for (int pos = 0; pos < 50 && m[1536 + pos] != 0xFF; ++pos) {
    const uint8_t* p = m + 1587 + 1152 * size_t{m[1536 + pos]};
    for (int r = 0; r < 64; ++r) {
      const uint8_t* row = p + 18 * r;
      bool brk = false;
      for (int c = 0; c < 9; ++c) {
        // A cell with bit 0x80 in its first byte is skipped whole, its effect byte included.
        if (row[2 * c] & 0x80) continue;
        // A second byte with high nibble 0xF sets the speed to its low nibble plus one (0xF3 gives
        // 4 ticks a row); the speed starts at 2 and carries over to later rows and patterns.
        if (row[2 * c + 1] >> 4 == 0xF) speed = (row[2 * c + 1] & 15) + 1;
        // A second byte of 0x01 ends the pattern after this row, which is still counted.
        brk = brk || row[2 * c + 1] == 0x01;
      }
      rows.emplace_back(row, row + 18);
      ticks.push_back(speed);
      if (brk) break;
    }
  }
  Pass pass;
  std::vector<std::vector<uint8_t>> heard;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each tick counts 1/18.2 s, so a row of 4 ticks lasts about 0.22 s.
    pass.seconds += ticks[i] / 18.2;
    std::vector<uint8_t> stretch;
    // The stretch is the 16 rows from i, wrapping past the end to the start; if the same 288 bytes
    // already began an earlier row, row i is not fresh. An order list playing one pattern twice
    // thus counts only about half the pass as fresh.
    for (size_t k = 0; k < 16; ++k) {
      const auto& row = rows[(i + k) % rows.size()];
      stretch.insert(stretch.end(), row.begin(), row.end());
    }
    if (std::find(heard.begin(), heard.end(), stretch) != heard.end()) continue;
    heard.push_back(stretch);
    pass.fresh_seconds += ticks[i] / 18.2;
  }
  return pass;
}

void Loudness(int only = 0) {
  presentation::FillSongTable();
  // An empty entry for song 1 is taken to mean no songs are stored.
  if (!presentation::SongTable[1]) {
    std::printf("Loudness of the stored songs: none stored in this build\n");
    return;
  }
  std::printf("The stored songs over one pass of the order list (nuked); DC is the worst 10-s window:\n");
  std::printf("  song  pass     fresh    RMS dBFS  peak dBFS  DC dBFS  clipped  CPU share\n");
  for (int n = 1; n <= presentation::kSongCount; ++n) {
    if (only && n != only) continue;
    presentation::StopMusic();
    sound::RenderFor(0.01);
    presentation::PlaySong(presentation::SongTable[n]);
    const Pass pass = ReadPass(presentation::SongTable[n]);
    double sum = 0, cpu = 0, seconds = 0, worst_dc = 0;
    int peak = 0;
    size_t clipped = 0, count = 0;
    // Whole 10-s windows are rendered until the player reports a loop or 900 s have passed, so the
    // figures can run up to one window past the loop.
    while (!sound::CurrentStatus().looped && seconds < 900) {
      double start = ThreadSeconds();
      std::vector<int16_t> s = sound::RenderFor(10.0);
      cpu += ThreadSeconds() - start;
      seconds += 10.0;
      double dc = 0;
      for (int16_t x : s) {
        sum += double(x) * x;
        dc += x;
        peak = std::max(peak, std::abs(int{x}));
        // Only samples at full scale, 32767 or −32768, count as clipped.
        clipped += x == 32767 || x == -32768;
      }
      // The DC figure is the largest absolute mean over any single 10-s window.
      worst_dc = std::max(worst_dc, std::fabs(dc / double(s.size())));
      count += s.size();
    }
    // dBFS is 20 log10(x / 32768): an RMS of 3,277 gives about −20; the floors of 1 for the peak
    // and 0.001 for DC keep the logarithm finite on silence.
    std::printf("  %4d  %5.1f s  %5.1f s   %6.1f    %6.1f    %6.1f  %7zu   %5.2f %%\n", n, pass.seconds,
                pass.fresh_seconds, 20 * std::log10(std::sqrt(sum / double(count)) / 32768),
                20 * std::log10(std::max(peak, 1) / 32768.0), 20 * std::log10(std::max(worst_dc, 1e-3) / 32768),
                clipped, cpu / seconds * 100);
  }
  presentation::StopMusic();
}

}  // namespace

// "songs [N]" prints only the stored songs' figures (or song N's).
int main(int argc, char** argv) {
  // "songs" runs only the loudness table, and a following number limits it to that song.
  if (argc > 1 && std::string(argv[1]) == "songs") {
    Loudness(argc > 2 ? std::atoi(argv[2]) : 0);
    return 0;
  }
  CpuShares();
  SwitchLatency();
  Loudness();
  return 0;
}
