#pragma once
// Background music: the ten stored modules and the player operations.
#include <cstdint>

namespace presentation {

constexpr int kSongCount = 10;
// Song n (1 to 10) is SongTable[n]; entry 0 is unused.
extern const uint8_t* SongTable[kSongCount + 1];

void FillSongTable();
// The song to start with, 1 to 10, each equally likely over the seeds of a day.
int RandomSongNumber(uint32_t time_of_day_seed);
void PlaySong(const uint8_t* module);
void StopMusic();
void FadeOutMusic();

}  // namespace presentation
