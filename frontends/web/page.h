#pragma once
// The emulated PC in a web page: the VGA text screen drawn into a canvas, keys from
// the page, the browser's clock. The program runs as it does everywhere else and
// blocks in Wait; there the page's event loop gets its turn (emscripten's
// asyncify unwinds the program's stack and rewinds it when a key or a deadline
// comes). The page's script (page/page.js) does what only a browser can.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/frontend.h"
#include "platform/pc.h"
#include "platform/pc_keys.h"
#include "platform/vga_render.h"

namespace web {

class Page : public pc::Frontend {
 public:
  // Runs the program on a fresh machine. When it ends, its last screen stays and
  // the page is told the exit status; this never returns. (End throws no
  // ProgramEnded here: a page has no caller to hand a status back to.)
  [[noreturn]] void Run(void (*program)());

  // A key from the page; false when it is none of the program's, so the browser
  // may act on it. Lock states come with every key, as the page knows them.
  bool Key(const char* code, const char* key, pc::Modifiers mods, uint8_t locks);

  // Text pasted into the page, as pasted keys: they type into fields only.
  void Paste(std::string_view utf8);

  // pc::Frontend
  uint64_t Now() override;
  uint32_t TimeOfDay() override;
  void Present() override;
  void Wait(uint64_t until) override;
  [[noreturn]] void End(int status) override;

 private:
  void Draw();

  pc::Clock clock_;
  bool input_ = false;  // a key arrived since the program last looked
  bool drawn_ = false;
  vga::Display shown_;  // what the page shows now
  std::vector<uint8_t> rgba_;
};

}  // namespace web
