// The page's music: the program's own player and tick, as a small module of its own
// that the audio worklet instantiates. The worklet copies a module's bytes in,
// passes the program's commands on and pulls the stream a render quantum at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sound.h"

namespace {

std::vector<uint8_t> g_module;    // the bytes the player plays, kept while it may read them
std::vector<uint8_t> g_incoming;  // where the worklet writes the next module
std::vector<int16_t> g_stream;

}  // namespace

extern "C" {

// Room for `size` bytes of the next module; the worklet writes them there.
uint8_t* player_module_buffer(size_t size) {
  g_incoming.assign(size, 0);
  return g_incoming.data();
}

// Starts the module last written into the buffer; false when it cannot be played.
bool player_start() {
  g_module.swap(g_incoming);
  return sound::Start(g_module.data(), g_module.size());
}

void player_stop() { sound::Stop(); }

void player_fade() { sound::Fade(); }

// The next `frames` frames, interleaved left and right, at sound::kRate.
const int16_t* player_render(size_t frames) {
  g_stream.resize(frames * sound::kChannels);
  sound::Render(g_stream.data(), frames);
  return g_stream.data();
}

int player_rate() { return sound::kRate; }

}  // extern "C"
