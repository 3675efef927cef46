// The program's music commands, sent to the page's audio worklet, which runs the
// player (player_module.cpp) in the audio thread. A module goes as its bytes.
#include <emscripten.h>

#include "platform/sound.h"

// clang-format off
EM_JS(void, page_music, (const char* command, const uint8_t* module, size_t size), {
  Module.page.music(UTF8ToString(command), module ? HEAPU8.slice(module, module + size) : null);
});
// clang-format on

namespace sound {

bool Start(const uint8_t* module, size_t size) {
  if (!Playable(module, size)) {
    page_music("stop", nullptr, 0);
    return false;
  }
  page_music("start", module, size);
  return true;
}

void Stop() { page_music("stop", nullptr, 0); }

void Fade() { page_music("fade", nullptr, 0); }

}  // namespace sound
