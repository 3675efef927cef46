#pragma once
// Module bytes checked as the player will read them, so a song that would crash
// the player or play other than it reads is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace song_compiler {

// A module fault the player would crash on or play wrongly. Fields that do not
// apply are -1.
struct Problem {
  int pattern = -1;
  int row = -1;
  int channel = -1;
  int position = -1;
  std::string what;
};

// Checks module bytes: the size, the order list (plain patterns only, ended by
// 0xFF, every pattern played), every cell, and a playback of the order list
// twice over, so slides stay in range, no note plays an empty instrument and
// the loop starts every note with the same speed, instrument and volumes as the
// first pass did, and no note held at the loop rings on where the opening is silent.
std::vector<Problem> CheckModule(const uint8_t* module, std::size_t size);

// Whether a module keeps its catalogue slot's pattern and order counts (song 1 to
// presentation::kSongCount).
std::vector<Problem> CheckSlot(int song, const uint8_t* module, std::size_t size);

}  // namespace song_compiler
