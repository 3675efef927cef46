/*
 * Builds a one-key question on a key read with a spinner. ReadKeyWithSpinner cycles four frames in
 * the cursor's cell until a key is waiting. AskKey shows the prompt and the default after it and
 * sets the console colour to the answer attribute. It reads keys through the spinner until one is
 * allowed or is Enter.
 */
#include "toolkit/ask_key.h"

#include "platform/pc.h"
#include "platform/pc_keys.h"
#include "toolkit/screen.h"

namespace toolkit {

CharSet MakeCharSet(const std::string& members) {
  CharSet set;
  for (char c : members) set.set(static_cast<uint8_t>(c));
  return set;
}

uint8_t ReadKeyWithSpinner(bool echo) {
  uint8_t x = CursorColumn(), y = CursorRow();
  int frame = 0;
  do {
    WriteAt(x, y, pc::ConsoleAttribute(), std::string(1, SpinnerFrames[frame]));
    SetCursorPos(x, y);
    WaitMilliseconds(SpinnerDelay);
    WriteAt(x, y, pc::ConsoleAttribute(), " ");
    frame = (frame + 1) % 4;
  } while (!KeyPressed());
  uint8_t key = ReadKey();
  if (echo) WriteAt(x, y, pc::ConsoleAttribute(), std::string(1, static_cast<char>(key)));
  return key;
}

uint8_t AskKey(uint8_t column, uint8_t row, uint8_t answer_attribute, uint8_t prompt_attribute,
               const std::string& prompt, const CharSet& allowed, uint8_t default_answer) {
  WriteAt(column, row, prompt_attribute, prompt);
  auto answer_column = static_cast<uint8_t>(column + prompt.size());
  uint8_t key;
  do {
    WriteAt(answer_column, row, answer_attribute, std::string(1, static_cast<char>(default_answer)));
    SetCursorPos(answer_column, row);
    pc::ConsoleAttribute() = answer_attribute;
    // Keys are upper-cased before the test, so allowed must hold upper-case letters; a lower-case
    // member never matches.
    key = UpCase(ReadKeyWithSpinner(false));
  } while (!allowed.test(key) && key != pc::kEnter);
  if (key == pc::kEnter) key = default_answer;
  WriteAt(answer_column, row, answer_attribute, std::string(1, static_cast<char>(key)));
  return key;
}

}  // namespace toolkit
