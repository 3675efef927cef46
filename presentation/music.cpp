#include "presentation/music.h"

// The player lands with the music; until then the operations keep the program's
// calls in place and play nothing.
namespace presentation {

const uint8_t* SongTable[kSongCount + 1] = {};

void FillSongTable() {}
void PlaySong(const uint8_t*) {}
void StopMusic() {}
void FadeOutMusic() {}

}  // namespace presentation
