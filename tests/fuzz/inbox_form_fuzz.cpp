// libFuzzer: the inbox's form check. What it accepts decodes to 1440 cells in the
// form colours that the program's writer turns back into exactly the same bytes; and
// whatever the writer makes of any such cells, it accepts.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "forms/ansi_writer.h"
#include "inbox/inbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (inbox::CheckForm(bytes).empty()) {
    std::vector<uint8_t> cells = inbox::FormCells(bytes);
    if (cells.size() != forms::kFormAreaCells * 2) std::abort();
    if (forms::FormAreaAsAnsi(cells.data()) != bytes) std::abort();
  }
  // The input as cells of a screen the program could show: any character but ESC,
  // which no field takes, in any of the form colours.
  static constexpr std::array<uint8_t, 6> kColours = {0x03, 0x07, 0x08, 0x0B, 0x0E, 0x0F};
  std::vector<uint8_t> screen(forms::kFormAreaCells * 2, 0x07);
  for (size_t i = 0; i < size && i / 2 < forms::kFormAreaCells; ++i)
    screen[i] = i % 2 ? kColours[data[i] % kColours.size()] : (data[i] == 0x1B ? ' ' : data[i]);
  for (size_t i = 0; i < screen.size(); i += 2)
    if (screen[i] == 0x1B) screen[i] = ' ';
  if (!inbox::CheckForm(forms::FormAreaAsAnsi(screen.data())).empty()) std::abort();
  return 0;
}
