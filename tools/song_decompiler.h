#pragma once
// Module bytes back to the notation (see song_compiler.h).
#include <cstddef>
#include <cstdint>
#include <string>

namespace song_compiler {

// Writes module bytes as notation that compiles back to the very same bytes: the
// patches, one track for each pattern and channel with every effect written out, the
// patterns and the order list. Refuses, with the reasons in error, a module that
// CheckModule refuses or that the notation cannot say.
bool Decompile(const uint8_t* module, std::size_t size, const std::string& title, std::string& text,
               std::string& error);

}  // namespace song_compiler
