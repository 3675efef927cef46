/*
 * Drives the whole program headlessly to save all six position forms, then checks them against the
 * inbox code: CheckForm and CheckHandle are the gates, and Database, or Store by path, keeps what
 * passes. Each test works in its own scratch directory, where SaveAllSix leaves the saved files
 * and Open makes inbox.db. The valid forms are the base for every refusal case, so each case
 * differs from an accepted application in one respect only.
 */
#include <gtest/gtest.h>

#include "inbox/inbox.h"
#include "tests/form_helpers.h"
#include "tests/key_script.h"

namespace {

using namespace formtest;
using forms::PositionKind;

// All six forms saved by the program in one run, the handle typed as the alias.
// The coder form leaves its current box unticked (the yellow middle cell) and holds
// bytes a file could mistake for controls: 0x01, 0x7F, 0x9B, 0xFF and '['.
std::vector<inbox::Form> SaveAllSix(const std::string& handle) {
  // The first form is reached from the position menu by its own key path; the remaining five come
  // through OpenForm, one Down press apart.
  Session s;
  ToPositionMenu(s);
  s.Key(kEnter);
  keys::Press(s, " <Down><Enter>");
  s.Text(handle);
  keys::Press(s, "<Tab>");
  s.Text("\x01\x7F\x9B\xFF[1m");
  keys::Press(s, "<PgDn>y");
  for (int p = 1; p < 6; ++p) {
    s.Extended(headless::kDown);
    OpenForm(s, static_cast<PositionKind>(p));
    s.Text(handle);
    keys::Press(s, "<PgDn>y");
  }
  LeaveProgram(s);
  // Files are read only after the run ends with status 0, so a failed run shows here before any
  // form check.
  EXPECT_EQ(s.Run(shell::RunProgram), 0);
  std::vector<inbox::Form> forms;
  // Forms are named and ordered as inbox::kFormNames lists them, so index 5 is the last name,
  // HQ.ANS.
  for (std::string_view name : inbox::kFormNames) forms.push_back({std::string(name), ReadFile(std::string(name))});
  return forms;
}

class Inbox : public InScratchDir {
 protected:
  std::unique_ptr<inbox::Database> Open() {
    std::string error;
    // A missing database comes back null with the reason in error, which the failure message
    // carries.
    auto db = inbox::Database::Open((dir_ / "inbox.db").string(), error);
    EXPECT_TRUE(db) << error;
    return db;
  }
};

TEST_F(Inbox, EveryFormTheProgramSavesIsAcceptedAndStoredByteExact) {
  auto forms = SaveAllSix("Zed");
  bool yellow = false;
  for (const auto& f : forms) {
    ASSERT_GT(f.bytes.size(), 1440u) << f.name;
    EXPECT_EQ(inbox::CheckForm(f.bytes), "") << f.name;
    auto cells = inbox::FormCells(f.bytes);
    // FormCells gives character and attribute bytes in turn, so odd indices are attributes; 0x0E
    // marks the unticked current box.
    for (size_t i = 1; i < cells.size(); i += 2) yellow |= cells[i] == 0x0E;
  }
  EXPECT_TRUE(yellow) << "the unticked current box should be among the cases";

  auto db = Open();
  // The receipt converts to true on success and carries the new row's id for Get.
  inbox::Receipt r = db->Add({.channel = "web", .handle = "Zed", .forms = forms});
  ASSERT_TRUE(r) << r.error;
  auto back = db->Get(r.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->handle, "Zed");
  EXPECT_EQ(back->channel, "web");
  ASSERT_EQ(back->forms.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(back->forms[i].name, forms[i].name);
    EXPECT_EQ(back->forms[i].bytes, forms[i].bytes);
  }
  auto list = db->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].forms.size(), 6u);
  // List returns forms in the order they were added.
  EXPECT_EQ(list[0].forms[5].name, "HQ.ANS");
  EXPECT_EQ(db->Count().forms, 6);
}

TEST_F(Inbox, FormsNotExactlyAsTheProgramWritesThemAreRefused) {
  const std::string good = SaveAllSix("Zed")[1].bytes;
  // The first cell follows the form's first two sequences.
  const size_t first_char = good.find('m', good.find('m') + 1) + 1;
  // Every case below that starts from a prefix of good keeps this leading escape, so only the
  // spliced part differs.
  ASSERT_EQ(good[0], '\x1B');
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one cell short", good.substr(0, good.size() - 1)},
      {"one cell more", good + " "},
      {"a repeated colour", good.substr(0, first_char) + "\x1B[37m\x1B[40m" + good.substr(first_char)},
      {"a cursor move", good.substr(0, first_char) + "\x1B[2J" + good.substr(first_char)},
      {"underline", good.substr(0, first_char) + "\x1B[4m" + good.substr(first_char)},
      {"a background the forms never use", "\x1B[0;44;37m\x1B[44m" + good.substr(first_char)},
      {"blink", "\x1B[0;5;40;37m\x1B[40m" + good.substr(first_char)},
      {"a cut sequence", good.substr(0, first_char) + "\x1B[3" + good.substr(first_char + 3)},
      {"a lone escape", good.substr(0, first_char) + "\x1B" + good.substr(first_char + 1)},
      {"an overlong sequence", "\x1B[0;0;0;0;0;40;37m" + good.substr(first_char)},
      {"a huge file", std::string(100000, 'x')},
  };
  // A refusal is any non-empty message; the message's wording is not checked.
  for (const Case& c : cases) EXPECT_NE(inbox::CheckForm(c.bytes), "") << c.what;
}

TEST(Handle, PlainTextOfLimitedLengthOnly) {
  for (const char* ok : {"Zed", "Dr. Who", "x", "\xC3\xA9lan", "123456789012345678901234567890", "a..b"})
    EXPECT_EQ(inbox::CheckHandle(ok), "") << ok;
  for (const char* bad : {"", "   ", "../x", "..", ".hidden", " lead", "a/b", "a\\b", "tab\there", "bell\a", "del\x7F",
                          "esc\x1B[2J", "bad\xC3", "\xE4\xB8\xAD", "1234567890123456789012345678901"})
    EXPECT_NE(inbox::CheckHandle(bad), "") << bad;
}

TEST_F(Inbox, RefusedApplicationsStoreNothing) {
  auto forms = SaveAllSix("Zed");
  // Each variant alters one thing in an otherwise valid set, so a refusal can only come from that
  // change.
  auto twice = forms;
  twice[1] = forms[0];
  auto seven = forms;
  seven.push_back(forms[0]);
  seven.back().name = "EXTRA.ANS";
  auto renamed = std::vector<inbox::Form>{{"../CODER.ANS", forms[0].bytes}};
  auto spoilt = forms;
  spoilt[3].bytes += "\x1B[2J";
  struct Case {
    const char* what;
    inbox::Application a;
  } cases[] = {
      {"no forms", {.channel = "web", .handle = "Zed", .forms = {}}},
      {"seven forms", {.channel = "web", .handle = "Zed", .forms = seven}},
      {"a position twice", {.channel = "web", .handle = "Zed", .forms = twice}},
      {"an unknown name", {.channel = "web", .handle = "Zed", .forms = renamed}},
      {"a spoilt form", {.channel = "web", .handle = "Zed", .forms = spoilt}},
      {"a bad handle", {.channel = "web", .handle = "../x", .forms = forms}},
      {"a bad channel", {.channel = "Web;", .handle = "Zed", .forms = forms}},
  };
  auto db = Open();
  for (Case& c : cases) {
    inbox::Receipt r = db->Add(c.a);
    EXPECT_FALSE(r) << c.what;
    // Failure separates a refusal of the input from other errors; every case here must be a
    // refusal.
    EXPECT_EQ(r.failure, inbox::Receipt::Failure::kRefused) << c.what;
  }
  // Both counts stay at zero, so no refused application leaves part of its rows behind.
  EXPECT_EQ(db->Count().applications, 0);
  EXPECT_EQ(db->Count().forms, 0);
}

TEST_F(Inbox, StoreOpensTheSameDatabaseInWalMode) {
  auto forms = SaveAllSix("Zed");
  std::string path = (dir_ / "inbox.db").string();
  inbox::Receipt a = inbox::Store(path, {.channel = "door", .handle = "One", .forms = {forms[0]}});
  inbox::Receipt b = inbox::Store(path, {.channel = "web", .handle = "Two", .forms = {forms[4], forms[5]}});
  ASSERT_TRUE(a && b) << a.error << b.error;
  // Ids grow with each stored application, even across two separate Store calls on one path.
  EXPECT_LT(a.id, b.id);
  // Bytes 18 and 19 of an SQLite file header are its write and read format versions; the value 2
  // in both means WAL journaling.
  EXPECT_EQ(ReadFile(path).substr(18, 2), std::string("\x02\x02", 2)) << "WAL marks both version bytes 2";
  auto db = Open();
  inbox::Stats st = db->Count();
  EXPECT_EQ(st.applications, 2);
  EXPECT_EQ(st.forms, 3);
  // Index 5 counts only HQ.ANS, stored once by the second application.
  EXPECT_EQ(st.per_position[5], 1);
  EXPECT_EQ(st.per_channel, (std::vector<std::pair<std::string, int64_t>>{{"door", 1}, {"web", 1}}));
  EXPECT_EQ(db->List()[1].forms.size(), 2u);
}

}  // namespace
