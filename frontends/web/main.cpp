// quarvel.js / quarvel.wasm: the program in a web page (page/index.html).
#include <emscripten.h>
#include <sys/stat.h>

#include "frontends/web/page.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "shell/shell.h"

namespace {
web::Page g_page;
}

extern "C" {

// A key pressed in the page: 1 when it was the program's, so the page keeps the
// browser from acting on it. mods: pc::Modifiers; locks: the status byte's lamp bits.
EMSCRIPTEN_KEEPALIVE int page_key(const char* code, const char* key, int mods, int locks) {
  return g_page.Key(code, key, static_cast<pc::Modifiers>(mods), static_cast<uint8_t>(locks)) ? 1 : 0;
}

// Text pasted into the page (UTF-8).
EMSCRIPTEN_KEEPALIVE void page_paste(const char* text) { g_page.Paste(text); }

// Whether keys wait in the BIOS buffer: the page's tests type at the program's pace.
EMSCRIPTEN_KEEPALIVE int page_keys_waiting() { return pc::BiosKeyWaiting() ? 1 : 0; }

// The screen's cells (character, attribute), for the page's title and its text mirror.
EMSCRIPTEN_KEEPALIVE const uint8_t* page_text_memory() { return pc::TextMemory(); }

// Where the cursor is (row * 80 + column, from 0), or -1 while it is hidden.
EMSCRIPTEN_KEEPALIVE int page_cursor() {
  if (!pc::CursorVisible()) return -1;
  return pc::CursorRow0() * pc::kColumns + pc::CursorColumn0();
}

// A code page 437 character as Unicode: the page shows the screen as text with it.
EMSCRIPTEN_KEEPALIVE int page_unicode(int b) { return static_cast<int>(cp437::ToUnicode(static_cast<uint8_t>(b))); }

}  // extern "C"

int main() {
  // emscripten starts with a umask of 0777, which would save forms nobody may read.
  umask(022);
  g_page.Run(shell::RunProgram);
}
