#pragma once
// Background music: the stored modules and the player operations.
#include <cstdint>
#include <iterator>

namespace presentation {

// The song catalogue, song 1 first: the song's file in assets/music (.song), its
// storage group (each group's modules lie one after another, under 64 KB), its
// pattern count and its order entries before the end marker. assets/CMakeLists.txt
// reads these rows ("  ROW("file", group, patterns, orders)"); hscc keeps each song
// to its row.
#define QUARVEL_SONGS(ROW)             \
  ROW("01-open-door", 1, 3, 5)         \
  ROW("02-rain-on-glass", 1, 5, 11)    \
  ROW("03-pixel-rush", 1, 11, 32)      \
  ROW("04-harbour-lights", 1, 13, 33)  \
  ROW("05-cobalt-strut", 1, 9, 22)     \
  ROW("06-copper-kettle", 2, 8, 23)    \
  ROW("07-deep-field", 2, 4, 5)        \
  ROW("08-hyperdrive", 2, 16, 34)      \
  ROW("09-clockwork-waltz", 2, 12, 36) \
  ROW("10-last-orbit", 3, 16, 45)

struct SongEntry {
  const char* file;
  int group, patterns, orders;
};
#define QUARVEL_SONG_ENTRY(file, group, patterns, orders) {file, group, patterns, orders},
inline constexpr SongEntry kSongs[] = {QUARVEL_SONGS(QUARVEL_SONG_ENTRY)};
#undef QUARVEL_SONG_ENTRY
constexpr int kSongCount = static_cast<int>(std::size(kSongs));
// The stored groups (assets::SongGroup1 to 3).
constexpr int kSongGroups = 3;

// Songs fill the groups in order, none left empty.
constexpr bool GroupsInOrder() {
  int group = 1;
  for (const SongEntry& song : kSongs) {
    if (song.group != group && song.group != group + 1) return false;
    group = song.group;
  }
  return kSongs[0].group == 1 && group == kSongGroups;
}
static_assert(GroupsInOrder(), "songs fill groups 1 to 3 in order, none left empty");
// The main menu's F1 to F10 each play a song.
static_assert(kSongCount >= 10, "the catalogue needs a song for each of F1 to F10");

// Song n (1 to kSongCount) is SongTable[n]; entry 0 is unused.
extern const uint8_t* SongTable[kSongCount + 1];

void FillSongTable();
// The song to start with, 1 to kSongCount, each equally likely over the seeds of a day.
int RandomSongNumber(uint32_t time_of_day_seed);
void PlaySong(const uint8_t* module);
void StopMusic();
void FadeOutMusic();

}  // namespace presentation
