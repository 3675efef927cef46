// render-song: plays a stored song or a module file for a given time into a WAV
// file, through the program's own player and tick, with an optional fade and stop;
// prints the level and loudness, so a song can be checked by ear and by number.
// The render streams to the file, so its length is bounded by the WAV format only.
#include <algorithm>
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
#include "tools/loudness.h"

namespace {

// Prints the usage and returns 2, the exit code main returns for every malformed argument.
int Usage() {
  std::fprintf(stderr,
               "usage: render-song SONG|FILE.hsc SECONDS OUT.wav [--fade T] [--stop T] [--emulator E]\n"
               "  SONG 1-%d plays a stored song; T are seconds from the start;\n"
               "  E is nuked (default), woody, satoh or ken.\n",
               presentation::kSongCount);
  return 2;
}

// A WAV file's sizes are 32-bit: the data may hold 2^32 - 1 - 36 bytes at most.
constexpr uint64_t kFrameBytes = sound::kChannels * sizeof(int16_t);
// A frame is kFrameBytes, and 36 is what the RIFF size counts besides the data. At 4 bytes a frame
// this gives (4294967295 - 36) / 4 = 1073741814 frames.
constexpr uint64_t kMaxFrames = (UINT32_MAX - 36) / kFrameBytes;

// Accepts the text only when strtod consumed all of it and the value is finite, so "12s", "" and
// "inf" are refused. Negative values pass here, which is how a negative --fade or --stop stays
// off.
bool Seconds(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(out);
}

// Writes low byte first, as the WAV format is little-endian.
void PutU32(std::string& bytes, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(v >> shift);
}
void PutU16(std::string& bytes, uint16_t v) {
  bytes += static_cast<char>(v);
  bytes += static_cast<char>(v >> 8);
}

// The header carries the final sizes before any sample is rendered, since the file is written as a
// stream. main has already bounded frames by kMaxFrames, so the 32-bit cast and 36 + data cannot
// wrap. The fields are the format chunk length 16, format 1, channels, rate, bytes per second,
// bytes per frame and 16 bits per sample.
std::string WavHeader(uint64_t frames) {
  const auto data = static_cast<uint32_t>(frames * kFrameBytes);
  std::string h = "RIFF";
  PutU32(h, 36 + data);
  h += "WAVEfmt ";
  PutU32(h, 16);
  PutU16(h, 1);  // PCM
  PutU16(h, sound::kChannels);
  PutU32(h, sound::kRate);
  PutU32(h, sound::kRate * kFrameBytes);
  PutU16(h, kFrameBytes);
  PutU16(h, 16);
  h += "data";
  PutU32(h, data);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string what = argv[1];
  const std::string out = argv[3];
  double seconds = 0, fade = -1, stop = -1;
  sound::Emulator emulator = sound::Emulator::Nuked;
  if (!Seconds(argv[2], seconds) || seconds <= 0) return Usage();
  // Options come in flag/value pairs; a flag with no value after it is a usage error.
  for (int i = 4; i < argc; i += 2) {
    if (i + 1 == argc) return Usage();
    if (!std::strcmp(argv[i], "--fade")) {
      if (!Seconds(argv[i + 1], fade)) return Usage();
    } else if (!std::strcmp(argv[i], "--stop")) {
      if (!Seconds(argv[i + 1], stop)) return Usage();
    } else if (!std::strcmp(argv[i], "--emulator")) {
      const auto* e = std::find_if(std::begin(sound::kEmulators), std::end(sound::kEmulators), [&](sound::Emulator x) {
        return argv[i + 1] == std::string(sound::EmulatorName(x));
      });
      if (e == std::end(sound::kEmulators)) return Usage();
      emulator = *e;
    } else {
      return Usage();
    }
  }
  // The 0.5 matches the llround in frame_at: a length that rounds to kMaxFrames frames still fits,
  // and one that rounds past it is refused.
  if (seconds * sound::kRate >= double(kMaxFrames) + 0.5) {
    std::fprintf(stderr, "render-song: %g s does not fit in a WAV file, which holds at most %.0f s at %d Hz\n", seconds,
                 std::floor(double(kMaxFrames) / sound::kRate), sound::kRate);
    return 1;
  }
  sound::UseEmulator(emulator);

  std::vector<uint8_t> file;
  // Only the exact decimal text of 1 to kSongCount selects a stored song. "03" or "3x" fails the
  // to_string comparison and is read as a file path.
  const int song = std::atoi(what.c_str());
  if (song >= 1 && song <= presentation::kSongCount && what == std::to_string(song)) {
    // The table is filled before SongTable is indexed.
    presentation::FillSongTable();
    presentation::PlaySong(presentation::SongTable[song]);
  } else {
    std::ifstream in(what, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), {});
    // Reading to the end sets eof, so a stream that is not good without eof is one that failed to
    // open or read.
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "render-song: cannot read %s\n", what.c_str());
      return 1;
    }
    if (!sound::Start(file.data(), file.size())) {
      std::fprintf(stderr, "render-song: %s is not a module the player can play\n", what.c_str());
      return 1;
    }
  }

  // A negative time means never: the defaults of -1 for --fade and --stop become UINT64_MAX. For
  // example, 2.5 s at 44100 Hz is 110250 frames.
  auto frame_at = [](double t) { return t < 0 ? UINT64_MAX : static_cast<uint64_t>(std::llround(t * sound::kRate)); };
  const uint64_t frames = frame_at(seconds);
  std::ofstream wav(out, std::ios::binary);
  const std::string header = WavHeader(frames);
  wav.write(header.data(), static_cast<std::streamsize>(header.size()));
  double sum = 0;
  int peak = 0;
  uint64_t clipped = 0;
  const int ceiling = sound::Ceiling(emulator);
  loudness::Meter meter(sound::kRate);
  std::string bytes;
  sound::RenderFrames(frames, frame_at(fade), frame_at(stop), [&](const int16_t* stereo, size_t n) {
    bytes.clear();
    for (size_t i = 0; i < n * sound::kChannels; ++i) {
      const int s = stereo[i];
      sum += double(s) * s;
      peak = std::max(peak, std::abs(s));
      // Counts each sample at or beyond the emulator's ceiling in either direction.
      clipped += s >= ceiling || s <= -ceiling;
      // The cast keeps the two's-complement bits, so the bytes are signed 16-bit PCM.
      PutU16(bytes, static_cast<uint16_t>(s));
    }
    meter.Add(stereo, n);
    wav.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed write is reported back to RenderFrames through the return value.
    return bool(wav);
  });
  wav.close();
  if (!wav) {
    std::fprintf(stderr, "render-song: cannot write %s\n", out.c_str());
    return 1;
  }
  // The max with 1 avoids dividing by zero when a tiny length rounds to 0 frames. The floors of
  // 1e-9 and 1 keep log10 finite for silence: a peak of 0 reports 20·log10(1/32768) ≈ -90.3 dBFS.
  const double rms = std::sqrt(sum / double(std::max<uint64_t>(frames * sound::kChannels, 1)));
  std::printf(
      "%s: %.1f s at %d Hz, RMS %.1f dBFS, peak %.1f dBFS, %.1f LUFS, %llu clipped samples (at %d), %llu ticks%s\n",
      out.c_str(), seconds, sound::kRate, 20 * std::log10(std::max(rms, 1e-9) / 32768),
      20 * std::log10(std::max(peak, 1) / 32768.0), meter.Lufs(), static_cast<unsigned long long>(clipped), ceiling,
      static_cast<unsigned long long>(sound::CurrentStatus().ticks), sound::CurrentStatus().looped ? ", looped" : "");
  return 0;
}
