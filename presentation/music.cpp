#include "presentation/music.h"

#include <cstddef>
#include <random>

#include "assets/assets.h"
#include "platform/pc.h"
#include "platform/sound.h"

// The three operations hand the work to the platform's player, which plays inside
// the audio stream; the program never calls it otherwise.
namespace presentation {

const uint8_t* SongTable[kSongCount + 1] = {};

namespace {

// SplitMix64 over the seed: neighbouring clock readings give unrelated draws, which a
// linear congruential generator seeded with them does not.
struct SplitMix64 {
  using result_type = uint64_t;
  uint64_t state;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return UINT64_MAX; }
  result_type operator()() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

}  // namespace

int RandomSongNumber(uint32_t time_of_day_seed) {
  SplitMix64 random{time_of_day_seed};
  return std::uniform_int_distribution<int>(0, kSongCount - 1)(random) + 1;
}

void FillSongTable() {
  // Each group's songs lie one after another; a song of a new group starts it.
  static const uint8_t* const kGroups[kSongGroups] = {assets::SongGroup1, assets::SongGroup2, assets::SongGroup3};
  const uint8_t* next = nullptr;
  for (int n = 1; n <= kSongCount; ++n) {
    if (n == 1 || kSongs[n - 1].group != kSongs[n - 2].group) next = kGroups[kSongs[n - 1].group - 1];
    SongTable[n] = next;
    // The compiler stores each module whole and no longer than the player reads it.
    next += sound::ModuleSize(next);
  }
}

void PlaySong(const uint8_t* module) {
  // Every way out of the program must leave the music stopped; the machine's reset
  // forgets the hook, so it is set again with each song.
  pc::SetShutdownHook(StopMusic);
  sound::Start(module, sound::ModuleSize(module));
}

void StopMusic() { sound::Stop(); }

void FadeOutMusic() { sound::Fade(); }

}  // namespace presentation
