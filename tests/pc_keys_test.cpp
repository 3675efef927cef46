// The PC keyboard's own codes, as both front ends use them.
#include <gtest/gtest.h>

#include <map>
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
  auto add = [&](uint8_t scan, const std::string& name) {
    EXPECT_NE(scan, 0) << name;
    auto [it, fresh] = owner.emplace(scan, name);
    EXPECT_TRUE(fresh) << name << " shares " << int{scan} << " with " << it->second;
  };
  const std::pair<pc::Modifiers, std::string> kMods[] = {
      {0, ""}, {pc::kShift, "Shift-"}, {pc::kCtrl, "Ctrl-"}, {pc::kAlt, "Alt-"}};
  for (const auto& [mods, prefix] : kMods) {
    for (int n = 1; n <= 12; ++n) add(pc::FunctionKeyScan(n, mods), prefix + "F" + std::to_string(n));
    if (mods == pc::kShift) continue;  // Shift leaves the grey keys as they are
    const char* kNames[] = {"Up", "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del"};
    for (int k = 0; k <= static_cast<int>(pc::ExtendedKey::kDel); ++k)
      add(pc::ExtendedScan(static_cast<pc::ExtendedKey>(k), mods), prefix + kNames[k]);
  }
  add(pc::kTabScan, "Shift-Tab");
  // Alt with a character key, each code once: 'a' and 'A' are one key.
  std::set<uint8_t> alt_codes;
  for (int ch = 0; ch < 0x80; ++ch)
    if (uint8_t scan = pc::AltScan(static_cast<uint8_t>(ch)); scan && alt_codes.insert(scan).second)
      add(scan, "Alt with the key of " + std::to_string(ch));
  EXPECT_EQ(pc::ExtendedScan(pc::ExtendedKey::kUp, pc::kShift), pc::ExtendedScan(pc::ExtendedKey::kUp, 0));
  EXPECT_EQ(pc::FunctionKeyScan(0, 0), 0);
  EXPECT_EQ(pc::FunctionKeyScan(13, 0), 0);
}

}  // namespace
