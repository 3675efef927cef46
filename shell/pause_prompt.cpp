#include "platform/pc.h"
#include "shell/shell.h"
#include "toolkit/colour_text.h"
#include "toolkit/screen.h"

namespace shell {

namespace {
// "─" is 0xC4; the light-cyan highlight walks over the words, the white line moves in and out.
const std::string kFrames[4] = {
    "@X0F\xC4@X07\xC4@X08\xC4 @X0BHit @X03a key @X08\xC4@X07\xC4@X0F\xC4",
    "@X07\xC4@X0F\xC4@X07\xC4 @X03Hit @X0Ba @X03key @X07\xC4@X0F\xC4@X07\xC4",
    "@X08\xC4@X07\xC4@X0F\xC4 @X03Hit a @X0Bkey @X0F\xC4@X07\xC4@X08\xC4",
    "@X07\xC4@X0F\xC4@X07\xC4 @X03Hit a key @X07\xC4@X0F\xC4@X07\xC4",
};
}  // namespace

void PausePrompt() {
  int k = 0;
  uint8_t saved = pc::KeyboardFlags();
  do {
    pc::ConsoleGoto(32, 25);
    toolkit::WriteColourCoded(kFrames[k]);
    k = (k + 1) % 4;
    pc::KeyboardFlags() = static_cast<uint8_t>(0x10 << k);
    // The status check's keyboard poll brings the lamps into line; its answer is not used.
    (void)pc::DosKeyWaiting();
    pc::ConsoleDelay(100);
  } while (!toolkit::KeyPressed());
  if (toolkit::ReadKey() == 0) toolkit::ReadKey();
  pc::KeyboardFlags() = saved;
  (void)pc::DosKeyWaiting();
  pc::ConsoleGoto(1, 25);
  pc::ConsoleAttribute() = 7;
  pc::ConsoleClearToEol();
}

}  // namespace shell
