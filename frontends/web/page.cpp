#include "frontends/web/page.h"

#include <emscripten.h>

#include <string_view>

// What the page's script (page/page.js, handed in as Module.page) does for the program.
// clang-format off
EM_JS(void, page_draw, (const uint8_t* rgba, int width, int height, bool palette_load, bool cursor_on), {
  Module.page.draw(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height, palette_load, cursor_on);
});
// Resolves after `ms` or at the next key, whichever is first.
EM_ASYNC_JS(void, page_sleep, (double ms, bool key_wait), {
  await Module.page.sleep(ms, key_wait);
});
EM_JS(void, page_ended, (int status), { Module.page.ended(status); });
// clang-format on

namespace web {
namespace {

// The DOS prompt the program was started from, as the PC's screen showed it when the
// program began: the start-up fades it out. The site's first frame (prompt.png) is
// the same cells, drawn by the VGA renderer when the site is built.
void ShowPrompt() {
  uint8_t* text = pc::TextMemory();
  for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
    text[i * 2] = ' ';
    text[i * 2 + 1] = 0x07;
  }
  const std::string_view prompt = QUARVEL_PROMPT;
  for (size_t i = 0; i < prompt.size(); ++i) text[i * 2] = static_cast<uint8_t>(prompt[i]);
  pc::SetCursorPosition(0, 1);
  pc::SetCursorShape(pc::kCursorUnderline);
}

}  // namespace

void Page::Run(void (*program)()) {
  pc::Reset();
  ShowPrompt();
  clock_.Restart();
  shown_.Start();
  pc::InstallFrontend(this);
  Present();
  program();
  pc::Terminate(0);
}

void Page::End(int status) {
  page_ended(status);
  // The last screen stays, cursor blinking, as on the PC; the page decides what next.
  for (;;) {
    Present();
    page_sleep(static_cast<double>(vga::kBlinkMicros) / 1000, false);
  }
}

uint64_t Page::Now() { return clock_.Micros(); }

uint32_t Page::TimeOfDay() { return pc::LocalTimeOfDay(); }

void Page::Present() {
  if (shown_.Update(Now(), !drawn_)) Draw();
}

void Page::Draw() {
  const std::vector<uint8_t> rgb = vga::Render(shown_.cells(), shown_.dac(), shown_.cursor());
  rgba_.resize(static_cast<size_t>(vga::kImageWidth) * vga::kImageHeight * 4);
  for (size_t i = 0, o = 0; i < rgb.size(); i += 3, o += 4) {
    rgba_[o] = rgb[i];
    rgba_[o + 1] = rgb[i + 1];
    rgba_[o + 2] = rgb[i + 2];
    rgba_[o + 3] = 255;
  }
  page_draw(rgba_.data(), vga::kImageWidth, vga::kImageHeight, shown_.palette_load(), shown_.cursor_on());
  drawn_ = true;
}

void Page::Wait(uint64_t until) {
  const bool key_wait = until == UINT64_MAX;
  for (;;) {
    if (input_) {
      input_ = false;
      return;
    }
    Present();  // the cursor's blink edges
    const uint64_t now = Now();
    if (now >= until) return;
    const uint64_t wake = vga::Display::WakeFor(now, until);
    page_sleep(static_cast<double>(wake - now) / 1000, key_wait);
  }
}

}  // namespace web
