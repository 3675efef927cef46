// The PC keyboard's own codes, as both front ends use them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/pc_keys.h"

namespace {

// A program tells extended keys apart by the scan code alone, so no two keys or
// modified keys may share one: Ctrl-Up read as Alt-3, or Shift-F11 as some Alt
// combination, would run the wrong command.
TEST(PcKeys, EveryExtendedKeyHasACodeOfItsOwn) {
  std::map<uint8_t, std::string> owner;
  auto add = [&](pc::Key key, pc::Modifiers mods, const std::string& name) {
    std::optional<pc::KeyCode> code = pc::CodeOf(key, mods);
    ASSERT_TRUE(code) << name;
    EXPECT_EQ(code->ch, 0) << name;
    EXPECT_NE(code->scan, 0) << name;
    auto [it, fresh] = owner.emplace(code->scan, name);
    EXPECT_TRUE(fresh) << name << " shares " << int{code->scan} << " with " << it->second;
  };
  const std::pair<pc::Modifiers, std::string> kMods[] = {
      {0, ""}, {pc::kShift, "Shift-"}, {pc::kCtrl, "Ctrl-"}, {pc::kAlt, "Alt-"}};
  for (const auto& [mods, prefix] : kMods) {
    for (int n = 1; n <= 12; ++n) add(pc::FunctionKey(n), mods, prefix + "F" + std::to_string(n));
    if (mods == pc::kShift) continue;  // Shift leaves the grey keys as they are
    const char* kNames[] = {"Up", "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del"};
    for (int k = 0; k <= static_cast<int>(pc::ExtendedKey::kDel); ++k)
      add(pc::NavigationKey(static_cast<pc::ExtendedKey>(k)), mods, prefix + kNames[k]);
  }
  add(pc::CharacterKey(pc::kTab), pc::kShift, "Shift-Tab");
  // Alt with a character key, each code once: 'a' and 'A' are one key.
  std::set<uint8_t> alt_codes;
  for (int ch = 0; ch < 0x80; ++ch) {
    if (ch == pc::kEscape) continue;  // Escape is Escape, with Alt too
    std::optional<pc::KeyCode> code = pc::CodeOf(pc::CharacterKey(static_cast<uint8_t>(ch)), pc::kAlt);
    if (code && alt_codes.insert(code->scan).second)
      add(pc::CharacterKey(static_cast<uint8_t>(ch)), pc::kAlt, "Alt with the key of " + std::to_string(ch));
  }
  EXPECT_EQ(pc::CodeOf(pc::NavigationKey(pc::ExtendedKey::kUp), pc::kShift),
            pc::CodeOf(pc::NavigationKey(pc::ExtendedKey::kUp), 0));
  EXPECT_FALSE(pc::CodeOf(pc::FunctionKey(0), 0));
  EXPECT_FALSE(pc::CodeOf(pc::FunctionKey(13), 0));
}

// The character keys: plain, with Shift, Ctrl and Alt, as the BIOS stores them.
TEST(PcKeys, CharacterKeysGiveTheirCodes) {
  struct Case {
    uint8_t ch;
    pc::Modifiers mods;
    std::optional<pc::KeyCode> want;
  };
  const Case cases[] = {
      {'a', 0, pc::KeyCode{'a', 0x1E}},       {'A', pc::kShift, pc::KeyCode{'A', 0x1E}},
      {'a', pc::kCtrl, pc::KeyCode{1, 0x1E}}, {'a', pc::kAlt, pc::KeyCode{0, 0x1E}},
      {'2', pc::kCtrl, pc::KeyCode{0, 0x03}}, {'1', pc::kAlt, pc::KeyCode{0, 0x78}},
      {'1', pc::kCtrl, std::nullopt},         {' ', pc::kAlt, std::nullopt},
      {13, 0, pc::KeyCode{13, 0x1C}},         {13, pc::kCtrl, pc::KeyCode{10, 0x1C}},
      {8, 0, pc::KeyCode{8, 0x0E}},           {8, pc::kCtrl, pc::KeyCode{0x7F, 0x0E}},
      {8, pc::kAlt, pc::KeyCode{0, 0x0E}},    {9, 0, pc::KeyCode{9, 0x0F}},
      {9, pc::kShift, pc::KeyCode{0, 0x0F}},  {9, pc::kAlt, pc::KeyCode{0, 0xA5}},
      {27, pc::kAlt, pc::KeyCode{27, 0x01}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::CodeOf(pc::CharacterKey(c.ch), c.mods), c.want) << int{c.ch} << " with " << c.mods;
}

}  // namespace
