#pragma once
// Keys for a headless session written as text: plain characters stand for
// themselves, and named keys go in angle brackets: "ab<Left><Del><Enter>".
#include <gtest/gtest.h>

#include <string_view>

#include "frontends/headless/headless.h"

namespace keys {

inline void Press(headless::Session& s, std::string_view script) {
  struct Named {
    std::string_view name;
    uint8_t ch, scan;
  };
  static constexpr Named kNamed[] = {
      {"Enter", 13, 0}, {"Tab", 9, 0},    {"Esc", 27, 0},  {"BS", 8, 0},    {"Up", 0, 72},  {"Down", 0, 80},
      {"Left", 0, 75},  {"Right", 0, 77}, {"PgUp", 0, 73}, {"PgDn", 0, 81}, {"Del", 0, 83}, {"Ins", 0, 82},
      {"STab", 0, 15},  {"Home", 0, 71},  {"End", 0, 79},  {"F1", 0, 59},   {"F10", 0, 68}, {"lt", '<', 0},
  };
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<') {
      s.Key(static_cast<uint8_t>(script[i]));
      continue;
    }
    size_t end = script.find('>', i);
    std::string_view name = script.substr(i + 1, end - i - 1);
    bool found = false;
    for (const auto& n : kNamed)
      if (n.name == name) {
        s.Key(n.ch, n.scan);
        found = true;
      }
    if (!found) ADD_FAILURE() << "unknown key <" << name << ">";
    i = end;
  }
}

}  // namespace keys
