#pragma once
#include <string>

namespace toolkit {

// Writes s at the console cursor; "@X" and two hex digits switch the ConsoleAttribute.
void WriteColourCoded(const std::string& s);

}  // namespace toolkit
