#include "presentation/music.h"

#include <cstddef>

#include "assets/assets.h"
#include "platform/pc.h"
#include "platform/sound.h"

// The three operations hand the work to the platform's player, which plays inside
// the audio stream; the program never calls it otherwise.
namespace presentation {

const uint8_t* SongTable[kSongCount + 1] = {};

namespace {

// The catalogue: each song's size, 1587 + 1152 bytes per pattern, in song order.
constexpr size_t kSongSizes[kSongCount + 1] = {0, 5043, 7347, 14259, 16563, 11955, 10803, 6195, 20019, 15411, 20019};

}  // namespace

void FillSongTable() {
  // Songs 1-5, 6-9 and 10 lie one after another in their three groups.
  const uint8_t* next = nullptr;
  for (int n = 1; n <= kSongCount; ++n) {
    if (n == 1) next = assets::SongGroup1;
    if (n == 6) next = assets::SongGroup2;
    if (n == 10) next = assets::SongGroup3;
    SongTable[n] = next;
    next += kSongSizes[n];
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
