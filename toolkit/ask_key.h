#pragma once
// A one-line question answered with one key, with a spinner while it waits.
#include <bitset>
#include <cstdint>
#include <string>

namespace toolkit {

using CharSet = std::bitset<256>;
CharSet MakeCharSet(const std::string& members);

// Reads one key while a spinner turns at the cursor's cell; with echo the key is
// left in that cell.
uint8_t ReadKeyWithSpinner(bool echo);

// Shows prompt at column, row and waits for an allowed key (tested upper-cased) or
// Enter, which gives the default. The answer is left after the prompt.
uint8_t AskKey(uint8_t column, uint8_t row, uint8_t answer_attribute, uint8_t prompt_attribute,
               const std::string& prompt, const CharSet& allowed, uint8_t default_answer);

}  // namespace toolkit
