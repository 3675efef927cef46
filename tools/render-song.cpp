// render-song: plays a stored song (1 to 10) or a module file for a given time into
// a WAV file, through the program's own player and tick, with an optional fade and
// stop; prints the level, so a song can be checked by ear and by number.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "presentation/music.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: render-song SONG|FILE.hsc SECONDS OUT.wav [--fade T] [--stop T] [--emulator E]\n"
               "  SONG 1-10 plays a stored song; T are seconds from the start;\n"
               "  E is nuked (default), woody, satoh or ken.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string what = argv[1];
  const double seconds = std::atof(argv[2]);
  const std::string out = argv[3];
  double fade = -1, stop = -1;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--fade")) {
      fade = std::atof(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--stop")) {
      stop = std::atof(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--emulator")) {
      bool known = false;
      for (auto e : {sound::Emulator::Nuked, sound::Emulator::Woody, sound::Emulator::Satoh, sound::Emulator::Ken})
        if (std::string(argv[i + 1]) == sound::EmulatorName(e)) {
          sound::UseEmulator(e);
          known = true;
        }
      if (!known) return Usage();
    } else {
      return Usage();
    }
  }
  if (seconds <= 0 || (argc - 4) % 2 != 0) return Usage();

  std::vector<uint8_t> file;
  const int song = std::atoi(what.c_str());
  if (song >= 1 && song <= presentation::kSongCount && what == std::to_string(song)) {
    presentation::FillSongTable();
    if (!presentation::SongTable[song]) {
      std::fprintf(stderr, "render-song: song %d is not stored in this build\n", song);
      return 1;
    }
    presentation::PlaySong(presentation::SongTable[song]);
  } else {
    std::ifstream in(what, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "render-song: cannot read %s\n", what.c_str());
      return 1;
    }
    if (!sound::Start(file.data(), file.size())) {
      std::fprintf(stderr, "render-song: %s is not a module the player can play\n", what.c_str());
      return 1;
    }
  }

  const std::vector<int16_t> samples = sound::RenderFor(seconds, fade, stop);
  if (!sound::WriteWav(out, samples)) {
    std::fprintf(stderr, "render-song: cannot write %s\n", out.c_str());
    return 1;
  }
  double sum = 0;
  int peak = 0;
  size_t clipped = 0;
  for (int16_t s : samples) {
    sum += double(s) * s;
    peak = std::max(peak, std::abs(int{s}));
    clipped += s == 32767 || s == -32768;
  }
  const double rms = samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
  std::printf(
      "%s: %.1f s at %d Hz, RMS %.1f dBFS, peak %.1f dBFS, %zu clipped samples, %llu ticks%s\n", out.c_str(), seconds,
      sound::kRate, 20 * std::log10(std::max(rms, 1e-9) / 32768), 20 * std::log10(std::max(peak, 1) / 32768.0), clipped,
      static_cast<unsigned long long>(sound::CurrentStatus().ticks), sound::CurrentStatus().looped ? ", looped" : "");
  return 0;
}
