#include "platform/sound.h"

#include <adplug/emuopl.h>
#include <adplug/hsc.h>
#include <adplug/kemuopl.h>
#include <adplug/nemuopl.h>
#include <adplug/silentopl.h>
#include <adplug/wemuopl.h>
#include <binstr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace sound {
namespace {

// A key-off at the fastest release falls below -60 dBFS within 2.5 ms, down to the
// chip's floor of a few units. A new module waits this long, so that a switch does
// not click, and then the chip is reset; after a stop the output is cut to zero.
constexpr uint64_t kReleaseFrames = 256;

// The player reads the module through a stream over the stored bytes.
class InPlace : public CFileProvider {
 public:
  InPlace(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  binistream* open(std::string) const override {
    // libbinio only reads through this pointer.
    return new binisstream(const_cast<uint8_t*>(bytes_), size_);
  }
  void close(binistream* stream) const override { delete stream; }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// Keeps a copy of every register written, so a stop can key off the notes that
// sound without touching their pitch.
class Shadow : public Copl {
 public:
  void write(int reg, int val) override {
    regs[static_cast<size_t>(reg) & 0xFF] = static_cast<uint8_t>(val);
    chip->write(reg, val);
  }
  void init() override {
    regs.fill(0);
    chip->init();
  }
  std::unique_ptr<Copl> chip;
  std::array<uint8_t, 256> regs{};
};

// Loading runs on a silent chip, so the sounding one can finish its release
// first; the player moves to the real chip when the module starts.
class Player : public ChscPlayer {
 public:
  using ChscPlayer::ChscPlayer;
  void Attach(Copl* chip) { opl = chip; }
};

struct Engine {
  std::mutex mutex;
  Emulator emulator = Emulator::Nuked;
  Shadow chip;
  CSilentopl silent;
  std::unique_ptr<Player> player;
  const uint8_t* module = nullptr;
  bool pending = false;  // loaded, waiting for the release to end
  bool playing = false;  // ticking
  bool fading = false;
  int fade_step = 0;
  uint64_t frame = 0;      // frames since the module started
  uint64_t ticks = 0;      // ticks done
  uint64_t next_tick = 0;  // frame of the next tick
  bool looped = false;
  uint64_t release = 0;  // frames the chip still sounds after a key-off
  std::array<float, kFadeSteps + 1> gain{};
};

Engine& E() {
  static Engine engine;
  return engine;
}

// The chip is mono; only Nuked writes both channels itself (satoh's stereo output
// fills the left channel alone), so the others render mono and are copied to both.
std::unique_ptr<Copl> MakeChip(Emulator emulator) {
  switch (emulator) {
    case Emulator::Woody: return std::make_unique<CWemuopl>(kRate, true, false);
    case Emulator::Satoh: return std::make_unique<CEmuopl>(kRate, true, false);
    case Emulator::Ken: return std::make_unique<CKemuopl>(kRate, true, false);
    case Emulator::Nuked: break;
  }
  return std::make_unique<CNemuopl>(kRate);
}

// Writes n frames of the chip into out (interleaved stereo). Ken's emulator peaks
// twice as high as the others for the same note, so it is halved to the same level.
void ChipUpdate(const Engine& e, int16_t* out, size_t n) {
  e.chip.chip->update(out, static_cast<int>(n));
  if (e.emulator == Emulator::Nuked) return;
  const int shift = e.emulator == Emulator::Ken ? 1 : 0;
  for (size_t i = n; i-- > 0;) out[2 * i] = out[2 * i + 1] = static_cast<int16_t>(out[i] >> shift);
}

void EnsureChip(Engine& e) {
  if (e.chip.chip) return;
  e.chip.chip = MakeChip(e.emulator);
  e.chip.init();
  for (int s = 0; s < kFadeSteps; ++s)
    e.gain[static_cast<size_t>(s)] = std::pow(10.0f, -0.75f * static_cast<float>(s) / 20.0f);
  e.gain[kFadeSteps] = 0.0f;
}

bool Sounding(const Engine& e) { return e.pending || e.playing; }

// Fastest release on all 18 operators, then every key and drum bit off.
void KeyOff(Engine& e) {
  static constexpr uint8_t kOperators[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                             0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  for (uint8_t op : kOperators) e.chip.write(0x80 + op, e.chip.regs[0x80u + op] | 0x0F);
  for (int c = 0; c < 9; ++c) e.chip.write(0xB0 + c, e.chip.regs[0xB0u + static_cast<unsigned>(c)] & ~0x20);
  e.chip.write(0xBD, e.chip.regs[0xBD] & ~0x1F);
}

void StopLocked(Engine& e) {
  if (!Sounding(e)) return;
  if (e.playing) {
    KeyOff(e);
    e.release = kReleaseFrames;
  }
  e.pending = e.playing = e.fading = false;
  e.module = nullptr;
}

uint64_t TickFrame(uint64_t tick) { return (tick * kRate * 10 + kTickTenthsHz - 1) / kTickTenthsHz; }

void Tick(Engine& e) {
  if (e.fading && e.fade_step < kFadeSteps) ++e.fade_step;
  // The player reports the end of the order list once and then plays on from entry 0.
  if (!e.player->update()) e.looped = true;
  e.next_tick = TickFrame(++e.ticks);
}

}  // namespace

bool Start(const uint8_t* module, size_t size) {
  Engine& e = E();
  std::lock_guard lock(e.mutex);
  EnsureChip(e);
  StopLocked(e);
  if (!Playable(module, size)) return false;
  if (!e.player) e.player = std::make_unique<Player>(&e.silent);
  e.player->Attach(&e.silent);
  if (!e.player->load("module.hsc", InPlace(module, size))) return false;
  e.module = module;
  e.pending = true;
  e.ticks = 0;
  e.fade_step = 0;
  e.looped = false;
  return true;
}

void Stop() {
  Engine& e = E();
  std::lock_guard lock(e.mutex);
  StopLocked(e);
}

void Fade() {
  Engine& e = E();
  std::lock_guard lock(e.mutex);
  if (Sounding(e)) e.fading = true;
}

Status CurrentStatus() {
  Engine& e = E();
  std::lock_guard lock(e.mutex);
  State state = !Sounding(e) ? State::Silent : e.fading ? State::Fading : State::Playing;
  return {state, e.module, e.ticks, e.fade_step, e.looped};
}

void Render(int16_t* out, size_t frames) {
  Engine& e = E();
  std::lock_guard lock(e.mutex);
  while (frames > 0) {
    if (e.pending && e.release == 0) {
      // The synthesiser is reset and the module starts: its first row plays now.
      e.pending = false;
      e.playing = true;
      e.player->Attach(&e.chip);
      e.player->rewind(0);
      e.frame = e.next_tick = 0;
    }
    if (e.playing && e.frame == e.next_tick) Tick(e);
    size_t n = frames;
    if (e.playing) n = static_cast<size_t>(std::min<uint64_t>(n, e.next_tick - e.frame));
    if (e.release > 0) n = static_cast<size_t>(std::min<uint64_t>(n, e.release));
    if (!e.playing && e.release == 0) {
      std::fill_n(out, n * kChannels, int16_t{0});  // idle: the chip is silent
    } else {
      ChipUpdate(e, out, n);
      if (e.fade_step > 0) {
        const float g = e.gain[static_cast<size_t>(e.fade_step)];
        for (size_t i = 0; i < n * kChannels; ++i) out[i] = static_cast<int16_t>(std::lrint(out[i] * g));
      }
    }
    if (e.release > 0) e.release -= n;
    if (e.playing) e.frame += n;
    out += n * kChannels;
    frames -= n;
  }
}

void RenderFrames(uint64_t frames, uint64_t fade_at, uint64_t stop_at,
                  const std::function<bool(const int16_t*, size_t)>& sink) {
  constexpr uint64_t kPiece = 8192;
  std::vector<int16_t> piece(kPiece * kChannels);
  for (uint64_t done = 0; done < frames;) {
    if (done == fade_at) Fade();
    if (done == stop_at) Stop();
    uint64_t end = std::min(frames, done + kPiece);
    if (fade_at > done) end = std::min(end, fade_at);
    if (stop_at > done) end = std::min(end, stop_at);
    Render(piece.data(), end - done);
    if (!sink(piece.data(), end - done)) return;
    done = end;
  }
}

std::vector<int16_t> RenderFor(double seconds, double fade_at, double stop_at) {
  auto at = [](double t) { return t < 0 ? UINT64_MAX : static_cast<uint64_t>(std::llround(t * kRate)); };
  std::vector<int16_t> out;
  out.reserve(at(seconds) * kChannels);
  RenderFrames(at(seconds), at(fade_at), at(stop_at), [&](const int16_t* stereo, size_t n) {
    out.insert(out.end(), stereo, stereo + n * kChannels);
    return true;
  });
  return out;
}

const char* EmulatorName(Emulator emulator) {
  switch (emulator) {
    case Emulator::Nuked: return "nuked";
    case Emulator::Woody: return "woody";
    case Emulator::Satoh: return "satoh";
    case Emulator::Ken: return "ken";
  }
  return "?";
}

int Ceiling(Emulator emulator) {
  switch (emulator) {
    case Emulator::Satoh: return 16384;
    case Emulator::Ken: return 16383;
    case Emulator::Nuked:
    case Emulator::Woody: break;
  }
  return 32767;
}

void UseEmulator(Emulator emulator) {
  Engine& e = E();
  std::lock_guard lock(e.mutex);
  StopLocked(e);
  e.release = 0;
  e.emulator = emulator;
  e.chip.chip.reset();
  EnsureChip(e);
}

}  // namespace sound
