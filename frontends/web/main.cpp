// quarvel.js / quarvel.wasm: the program in a web page (page/index.html).
#include <emscripten.h>
#include <sys/stat.h>

#include <string>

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

// Whether keys wait in the BIOS buffer: the page's tests type at the program's pace.
EMSCRIPTEN_KEEPALIVE int page_keys_waiting() { return pc::BiosKeyWaiting() ? 1 : 0; }

// Row `row` (from 1) of the screen as UTF-8: the page takes its title from it.
EMSCRIPTEN_KEEPALIVE const char* page_row_text(int row) {
  static std::string text;
  text.clear();
  if (row < 1 || row > pc::kRows) return nullptr;
  for (int column = 0; column < pc::kColumns; ++column)
    cp437::AppendUtf8(text, cp437::ToUnicode(pc::TextMemory()[((row - 1) * pc::kColumns + column) * 2]));
  return text.c_str();
}

}  // extern "C"

int main() {
  // emscripten starts with a umask of 0777, which would save forms nobody may read.
  umask(022);
  g_page.Run(shell::RunProgram);
}
