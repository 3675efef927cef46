#pragma once
// The FM music player under the program: an HSC-Tracker module player driving an
// emulated OPL chip. The timer's 18.2 Hz user tick is counted in output samples,
// so the music advances inside the audio stream itself and needs no call from the
// program. Whoever plays it pulls the stream with Render: the sound device
// (sound_device.h), a page's audio thread, tests and tools. Every operation is
// thread-safe: a tick never sees a half-made change.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sound {

// The chip's own output rate, so the emulator never resamples.
constexpr int kRate = 49716;
constexpr int kChannels = 2;  // interleaved left, right
// The user tick: 18.2 Hz, kept exact as a fraction of the sample rate.
constexpr int kTickTenthsHz = 182;
// Steps of the fade, 0.75 dB each like the chip's attenuation; the last is silence.
constexpr int kFadeSteps = 63;

enum class State { Silent, Playing, Fading };

// Stops whatever plays, resets the chip and starts the module from order entry 0,
// row 0. The module is read in place and never changed. Bytes the player cannot
// play safely (see Playable) leave it silent; returns whether the module plays.
bool Start(const uint8_t* module, size_t size);
// Keys off all nine channels with the fastest release on all 18 operators.
// No effect when silent.
void Stop();
// From the next tick on, one fade step per tick; playback goes on until Stop.
// No effect when silent.
void Fade();

struct Status {
  State state;
  const uint8_t* module;  // the module last started, while not silent
  uint64_t ticks;         // ticks played by this module
  int fade_step;          // 0 = full volume, kFadeSteps = silent
  bool looped;            // the order list has reached its end at least once
};
Status CurrentStatus();

// The bytes a module needs: its patterns up to the highest one its order list
// plays before the end marker. 0 when the order list starts with no pattern.
size_t ModuleSize(const uint8_t* module);
// The loader's checks plus the order-list rules the player relies on without
// checking: entry 0 and every jump must lead to a pattern that exists.
bool Playable(const uint8_t* module, size_t size);

// Produces the next frames of the stream; the player ticks at its sample positions.
void Render(int16_t* out, size_t frames);
// Renders `frames` of the stream from where it stands, a piece at a time into
// sink, calling Fade and Stop when the stream reaches the given frames (UINT64_MAX:
// never); sink returns false to end early. A long render never sits in memory whole.
void RenderFrames(uint64_t frames, uint64_t fade_at, uint64_t stop_at,
                  const std::function<bool(const int16_t* stereo, size_t frames)>& sink);
// The same for `seconds` (fade and stop in seconds, negative: never), kept whole.
std::vector<int16_t> RenderFor(double seconds, double fade_at = -1, double stop_at = -1);

// The OPL emulators AdPlug offers; Nuked is the most faithful and the default.
enum class Emulator { Nuked, Woody, Satoh, Ken };
inline constexpr Emulator kEmulators[] = {Emulator::Nuked, Emulator::Woody, Emulator::Satoh, Emulator::Ken};
const char* EmulatorName(Emulator emulator);
// The highest sample the emulator gives before it clips: satoh saturates its mix
// at 16384, and Ken's, halved to the others' level, at 16383.
int Ceiling(Emulator emulator);
// Replaces the chip; the player becomes silent.
void UseEmulator(Emulator emulator);

}  // namespace sound
