// The door's parts on their own: drop files, the telnet layer and the caller's folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/door/drop_file.h"
#include "frontends/door/session.h"
#include "frontends/door/telnet.h"
#include "inbox/inbox.h"
#include "tests/form_helpers.h"

namespace {

std::string Door32(const std::string& comm, const std::string& handle, const std::string& minutes = "45") {
  return comm + "\r\n7\r\n38400\r\nThe Hideout BBS\r\n12\r\nJane Realname\r\n" + handle + "\r\n100\r\n" + minutes +
         "\r\n1\r\n4\r\n";
}

// 52 CR LF lines of "x". The cases check only the first line (the port), index 3 (node 2), index
// 18 (minutes) and index 35 (handle), and expect no BBS name from this format.
std::string DoorSys(const std::string& first, const std::string& minutes = "30") {
  std::vector<std::string> lines(52, "x");
  lines[0] = first;
  lines[3] = "2";  // node
  lines[13] = "secret password";
  lines[18] = minutes;
  lines[19] = "GR";
  lines[35] = "Acid Rain";
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Door32 comm 2 gives a telnet caller with its socket, and comm 0 gives a local one with socket
// -1. Both door.sys port spellings give a local caller. Every rejected text must also leave a
// non-empty error.
TEST(DropFile, TheFormatIsToldByContentAndOnlyTheNeededFieldsAreKept) {
  struct Case {
    std::string name, text;
    bool ok;
    door::Caller::Comm comm = door::Caller::Comm::kLocal;
    int socket = -1, minutes = 0, node = 0;
    std::string handle = "", bbs = "";
  };
  const Case cases[] = {
      {"door32 telnet", Door32("2", "Acid Rain"), true, door::Caller::Comm::kTelnet, 7, 45, 4, "Acid Rain",
       "The Hideout BBS"},
      {"door32 local, LF ends", "0\n0\n0\nBBS\n1\nReal\nzed\n10\n5\n1\n1\n", true, door::Caller::Comm::kLocal, -1, 5, 1,
       "zed", "BBS"},
      {"door.sys", DoorSys("COM0:"), true, door::Caller::Comm::kLocal, -1, 30, 2, "Acid Rain", ""},
      {"door.sys without the colon", DoorSys("COM1"), true, door::Caller::Comm::kLocal, -1, 30, 2, "Acid Rain", ""},
      {"door32 serial", Door32("1", "a"), false},
      {"door32 minutes not a number", Door32("2", "a", "lots"), false},
      {"door32 cut short", "2\n7\n38400\nBBS\n", false},
      {"door.sys cut short", DoorSys("COM0:").substr(0, 60), false},
      {"door.sys minutes not a number", DoorSys("COM0:", "x"), false},
      {"garbage",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0",
                   12),
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto caller = door::ParseDropFile(c.text, error);
    // ASSERT ends the case here, so the field checks below never read an empty optional.
    ASSERT_EQ(caller.has_value(), c.ok) << c.name << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(caller->comm, c.comm) << c.name;
    EXPECT_EQ(caller->socket, c.socket) << c.name;
    EXPECT_EQ(caller->minutes_left, c.minutes) << c.name;
    EXPECT_EQ(caller->node, c.node) << c.name;
    EXPECT_EQ(caller->handle, c.handle) << c.name;
    EXPECT_EQ(caller->bbs, c.bbs) << c.name;
  }
}

TEST(DropFile, AMissingFileIsAnErrorThatNamesIt) {
  std::string error;
  EXPECT_FALSE(door::ReadDropFile("/nonexistent/DOOR32.SYS", error));
  // The error for an unreadable drop file must contain its path.
  EXPECT_NE(error.find("/nonexistent/DOOR32.SYS"), std::string::npos) << error;
}

// The caller's bytes as the program reads them, whole and one byte at a time.
TEST(Telnet, CommandsAreSkippedAndEnterIsOneCarriageReturn) {
  struct Case {
    std::string in, out;
    int columns = 0, rows = 0;
  };
  using std::string_literals::operator""s;
  // In the size command the big-endian 16-bit values 0x0084 and 0x0032 give 132 columns and 50
  // rows. With the doubled 0xFF, the bytes 0x00 0xFF 0xFF 0x00 0x19 read as 255 and 25. A CR
  // followed by NUL or LF yields one CR.
  const Case cases[] = {
      {"abc", "abc"},
      {"a\r\0b"s, "a\rb"},
      {"a\r\nb", "a\rb"},
      {"\r\r\n", "\r\r"},
      {"\xff\xff", "\xff"},
      {"\xff\xfb\x18x\xff\xfd\x01y\xff\xf1z", "xyz"},  // WILL, DO and a NOP
      {"\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0k"s, "k", 132, 50},
      {"\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0"s, "", 255, 25},   // a doubled 0xFF inside
      {"\xff\xfa\x18" + std::string(100, 'A') + "\xff\xf0q", "q"},  // an overlong one is skipped
  };
  for (const auto& c : cases) {
    // Feeding one byte per call checks that a half-read command or CR carries over between Feed
    // calls, giving the same output and size as one whole call.
    for (bool bytewise : {false, true}) {
      door::telnet::Reader reader;
      std::string out;
      if (bytewise)
        for (char b : c.in) reader.Feed(std::string_view(&b, 1), out);
      else
        reader.Feed(c.in, out);
      EXPECT_EQ(out, c.out) << testing::PrintToString(c.in) << (bytewise ? " byte by byte" : "");
      EXPECT_EQ(reader.columns(), c.columns);
      EXPECT_EQ(reader.rows(), c.rows);
    }
  }
  // AppendEscaped doubles each 0xFF, the inverse of the reader's 0xFF 0xFF rule: the three 0xFF
  // bytes here become six.
  std::string escaped;
  door::telnet::AppendEscaped(
      "\xff"
      "a\xff\xff",
      escaped);
  EXPECT_EQ(escaped,
            "\xff\xff"
            "a\xff\xff\xff\xff");
}

// Separators and spaces become underscores. The "../" parts, control bytes, bytes above 0x7F and
// the bracket of an escape sequence vanish. The result is cut to 24 characters, and it is "caller"
// when nothing is left, as for "" and "..".
TEST(Session, NothingFromTheHandleReachesAPathButSafeCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"Acid Rain", "Acid_Rain"},
      {"../../etc", "etc"},
      {"..", "caller"},
      {"a/b\\c", "a_b_c"},
      {"\x1b[31mred\n", "31mred"},
      {"", "caller"},
      {std::string(300, 'x'), std::string(24, 'x')},
      {"\x84sterreich", "sterreich"},
  };
  for (const auto& [handle, safe] : cases) EXPECT_EQ(door::SafeHandle(handle), safe) << handle;
  // 86400 * 365 seconds is 1971-01-01 00:00:00. So the name is that date and time, the safe handle
  // "x_y" and "n3", joined by hyphens.
  EXPECT_EQ(door::SessionFolderName(86400 * 365, "x/y", 3), "19710101-000000-x_y-n3");
  // The database takes every handle a drop file can hold once made safe for it.
  for (const std::string& handle :
       std::vector<std::string>{"Acid Rain", "../../etc", "\x1b[31mred\n", " .hidden", "\xff\xff\x84sterreich",
                                std::string(300, 'x'), std::string(), std::string("a\0b", 3), std::string("\\x")}) {
    // CheckHandle answers "" for an accepted handle. Every drop-file handle here, including one
    // with a NUL and an empty one, must pass once put through InboxHandle.
    EXPECT_EQ(inbox::CheckHandle(door::InboxHandle(handle)), "") << handle << " -> " << door::InboxHandle(handle);
  }
  // InboxHandle keeps 0x84 as the code page 437 letter it stands for, written in UTF-8, where
  // SafeHandle drops it. The slash still becomes an underscore.
  EXPECT_EQ(door::InboxHandle("\x84sterreich/x"), "\u00e4sterreich_x");
}

class SessionFolder : public formtest::InScratchDir {};

TEST_F(SessionFolder, TwoSessionsOfTheSameNameGetTwoFoldersAndTheTextKeepsNoSecrets) {
  door::Session first, second;
  std::string error;
  ASSERT_TRUE(door::OpenSession(dir_.string(), "20260101-000000-zed-n1", first, error)) << error;
  ASSERT_TRUE(door::OpenSession(dir_.string(), "20260101-000000-zed-n1", second, error)) << error;
  // A taken folder name gets "-2". OpenSession also changes the working directory into the new
  // folder, which is where the files below are written and read.
  EXPECT_EQ(second.folder, "20260101-000000-zed-n1-2");
  EXPECT_EQ(std::filesystem::current_path(), dir_ / second.folder);
  formtest::WriteFile("CODER.ANS", "form");
  door::Application a{"zed\nevil: 1", "BBS", 1, 0, door::SavedForms(second)};
  ASSERT_TRUE(door::WriteApplicationText(second, a));
  // The newline in the handle is written as a space, so "evil: 1" cannot become a line of its own.
  // Time 0 shows as the epoch.
  EXPECT_EQ(formtest::ReadFile("application.txt"),
            "handle: zed evil: 1\nbbs: BBS\nnode: 1\ntime: 1970-01-01T00:00:00Z\nforms: CODER.ANS\n");
  // Writing the text leaves nothing in the folder but the form and application.txt.
  EXPECT_EQ(formtest::Files(), (std::vector<std::string>{"CODER.ANS", "application.txt"}));
  EXPECT_FALSE(door::OpenSession((dir_ / "missing").string(), "x", first, error));
}

}  // namespace
