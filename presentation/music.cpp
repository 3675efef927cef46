#include "presentation/music.h"

#include "platform/pc.h"
#include "platform/sound.h"

// The three operations hand the work to the platform's player, which plays inside
// the audio stream; the program never calls it otherwise.
namespace presentation {

const uint8_t* SongTable[kSongCount + 1] = {};

void FillSongTable() {}

void PlaySong(const uint8_t* module) {
  // Every way out of the program must leave the music stopped; the machine's reset
  // forgets the hook, so it is set again with each song.
  pc::SetShutdownHook(StopMusic);
  sound::Start(module, sound::ModuleSize(module));
}

void StopMusic() { sound::Stop(); }

void FadeOutMusic() { sound::Fade(); }

}  // namespace presentation
