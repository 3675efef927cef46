#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "forms/ansi_writer.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "tests/form_helpers.h"
#include "tests/key_script.h"
#include "toolkit/screen.h"

namespace {

using namespace formtest;
using forms::PositionKind;

void SetCell(int column, int row, uint8_t ch, uint8_t attribute) {
  uint8_t* cell = pc::TextMemory() + ((row - 1) * 80 + column - 1) * 2;
  cell[0] = ch;
  cell[1] = attribute;
}

// A form area of blanks in one attribute, for the writer tests to draw on.
void FillFormArea(uint8_t ch, uint8_t attribute) {
  for (int row = 4; row <= 21; ++row)
    for (int col = 1; col <= 80; ++col) SetCell(col, row, ch, attribute);
}

Snapshot Screen() {
  Snapshot shot;
  std::copy(pc::TextMemory(), pc::TextMemory() + 4000, shot.cells.begin());
  return shot;
}

using AnsiWriter = InScratchDir;

TEST_F(AnsiWriter, WorkedExample) {
  pc::Reset();
  FillFormArea(' ', 0x03);
  SetCell(1, 4, 'A', 0x08);
  SetCell(2, 4, 'B', 0x08);
  SetCell(3, 4, 'C', 0x0B);
  SetCell(4, 4, 'D', 0x03);
  forms::SaveFormAsAnsi("EXAMPLE.ANS");
  std::string want = "\x1B[1;30m\x1B[40mAB\x1B[36m\x1B[40mC\x1B[0;40;36m\x1B[40mD";
  std::string file = ReadFile("EXAMPLE.ANS");
  EXPECT_EQ(file.substr(0, want.size()), want);
  EXPECT_EQ(file, want + std::string(1436, ' '));  // the rest in the same attribute: no more sequences
  EXPECT_EQ(Files(), std::vector<std::string>{"EXAMPLE.ANS"});
}

TEST_F(AnsiWriter, SequencesOnlyWhereTheAttributeChanges) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint8_t>> cells;  // first cells of row 4 and their attributes; the rest is 0
    std::string start;
  } cases[] = {
      {"attribute 0 first: no sequence", {{'a', 0x00}, {'b', 0x07}}, "a\x1B[37m\x1B[40mb\x1B[30m\x1B[40m "},
      {"a field after the picture",
       {{'a', 0x07}, {'b', 0x0B}},
       "\x1B[37m\x1B[40ma\x1B[1;36m\x1B[40mb\x1B[0;40;30m\x1B[40m "},
      {"background only", {{'a', 0x0B}, {'b', 0x3B}}, "\x1B[1;36m\x1B[40ma\x1B[36m\x1B[46mb\x1B[0;46;30m\x1B[40m "},
      {"blink bit: no background",
       {{'a', 0x1B}, {'b', 0x9B}, {'c', 0x0B}},
       "\x1B[1;36m\x1B[44ma\x1B[36mb\x1B[36m\x1B[40mc\x1B[0;40;30m\x1B[40m "},
      {"all eight colours",
       {{'0', 0x70}, {'1', 0x61}, {'2', 0x52}, {'3', 0x43}, {'4', 0x34}, {'5', 0x25}, {'6', 0x16}, {'7', 0x07}},
       "\x1B[30m\x1B[47m0\x1B[34m\x1B[43m1\x1B[32m\x1B[45m2\x1B[36m\x1B[41m3\x1B[31m\x1B[46m4\x1B[35m\x1B[42m5"
       "\x1B[33m\x1B[44m6\x1B[37m\x1B[40m7\x1B[30m\x1B[40m "},
  };
  for (const auto& c : cases) {
    pc::Reset();
    FillFormArea(' ', 0);
    int col = 1;
    for (auto [ch, attr] : c.cells) SetCell(col++, 4, static_cast<uint8_t>(ch), attr);
    forms::SaveFormAsAnsi("T.ANS");
    std::string file = ReadFile("T.ANS");
    EXPECT_EQ(file.substr(0, c.start.size()), c.start) << c.what;
    EXPECT_EQ(file, Encode(Screen())) << c.what;
  }
}

TEST_F(AnsiWriter, RowsJoinWithoutBreaksAndTheLengthIsCharactersPlusSequences) {
  pc::Reset();
  FillFormArea('.', 0x07);
  SetCell(80, 4, 'x', 0x0F);
  SetCell(1, 5, 'y', 0x0F);  // same attribute across the row boundary
  SetCell(80, 21, 'z', 0x08);
  SetCell(80, 3, 'Q', 0x4F);  // outside the form area
  SetCell(1, 22, 'Q', 0x4F);
  forms::SaveFormAsAnsi("R.ANS");
  std::string file = ReadFile("R.ANS");
  EXPECT_NE(file.find("x"
                      "y"),
            std::string::npos);
  EXPECT_EQ(file.find('Q'), std::string::npos);
  EXPECT_EQ(file.find('\n'), std::string::npos);
  size_t chars = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\x1B') {
      i = file.find('m', i);
      continue;
    }
    ++chars;
  }
  EXPECT_EQ(chars, 1440u);
  EXPECT_EQ(file.back(), 'z');
  EXPECT_EQ(file, Encode(Screen()));
}

TEST_F(AnsiWriter, EachFileDependsOnlyOnTheScreenAndASecondSaveReplacesTheFirst) {
  pc::Reset();
  FillFormArea('-', 0x8F);  // leaves bright on, and a background never sent
  forms::SaveFormAsAnsi("ONE.ANS");
  FillFormArea('+', 0x0B);
  forms::SaveFormAsAnsi("TWO.ANS");
  forms::SaveFormAsAnsi("THREE.ANS");
  EXPECT_EQ(ReadFile("TWO.ANS"), ReadFile("THREE.ANS"));
  EXPECT_EQ(ReadFile("TWO.ANS").substr(0, 12), "\x1B[1;36m\x1B[40m");
  chmod("ONE.ANS", 0640);
  forms::SaveFormAsAnsi("ONE.ANS");
  EXPECT_EQ(ReadFile("ONE.ANS"), ReadFile("TWO.ANS"));
  struct stat st;
  ASSERT_EQ(stat("ONE.ANS", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its permissions
  EXPECT_EQ(Files(), (std::vector<std::string>{"ONE.ANS", "THREE.ANS", "TWO.ANS"}));
}

TEST(AnsiColourWriter, ForegroundShapesFollowTheRulesForEveryStateChange) {
  // For each state before (bright, blink) and colour after, the sequence the rules give.
  for (int before = 0; before < 4; ++before)
    for (int after = 0; after < 4; ++after)
      for (int colour = 0; colour < 8; colour += 3)
        for (int background = 0; background < 8; background += 5) {
          uint8_t old = static_cast<uint8_t>((before & 1 ? 8 : 0) | (before & 2 ? 0x80 : 0) | 2);
          uint8_t now = static_cast<uint8_t>((after & 1 ? 8 : 0) | (after & 2 ? 0x80 : 0) | colour | 0x70);
          forms::ResetAnsiColourState();
          forms::SetAnsiForeground(old);
          forms::SetAnsiBackground(static_cast<uint8_t>(background));
          forms::TakeAnsiBytes();
          Encoder e;
          e.Foreground(old);
          e.Background(background);
          e.out.clear();
          forms::SetAnsiForeground(now);
          e.Foreground(now);
          EXPECT_EQ(forms::TakeAnsiBytes(), e.out) << before << " " << after << " " << colour;
          // The state it kept shows in the next change: plain grey resets and names
          // the background exactly when bright or blink is on.
          e.out.clear();
          forms::SetAnsiForeground(0x07);
          e.Foreground(0x07);
          EXPECT_EQ(forms::TakeAnsiBytes(), e.out) << before << " " << after << " " << colour << " then grey";
        }
  // The seven shapes as bytes.
  struct Shape {
    uint8_t before, now;
    const char* bytes;
  } shapes[] = {
      {0x00, 0x04, "\x1B[31m"},        {0x08, 0x04, "\x1B[0;45;31m"}, {0x00, 0x0C, "\x1B[1;31m"},
      {0x80, 0x0C, "\x1B[0;1;45;31m"}, {0x00, 0x84, "\x1B[5;31m"},    {0x08, 0x84, "\x1B[0;5;45;31m"},
      {0x00, 0x8C, "\x1B[1;5;31m"},
  };
  for (const auto& shape : shapes) {
    forms::ResetAnsiColourState();
    forms::SetAnsiForeground(shape.before);
    forms::SetAnsiBackground(5);
    forms::TakeAnsiBytes();
    forms::SetAnsiForeground(shape.now);
    EXPECT_EQ(forms::TakeAnsiBytes(), shape.bytes);
  }
  forms::SetAnsiBackground(8);  // above 7: nothing written, nothing changed
  EXPECT_EQ(forms::TakeAnsiBytes(), "");
  forms::SetAnsiForeground(0x07);  // off with bright and blink: the reset names background 5
  EXPECT_EQ(forms::TakeAnsiBytes(), "\x1B[0;45;37m");
}

TEST(AnsiWriterErrors, OperatingSystemErrorsMapToDosNumbers) {
  const std::pair<int, int> cases[] = {{ENOENT, 3},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},
                                       {ENFILE, 4},   {EACCES, 5},   {EPERM, 5},        {EROFS, 5},  {EISDIR, 5},
                                       {ENOSPC, 101}, {EDQUOT, 101}, {EIO, 101},        {EFBIG, 101}};
  for (auto [os, dos] : cases) EXPECT_EQ(forms::DosErrorNumber(os), dos) << os;
}

TEST_F(AnsiWriter, AReplacedFormKeepsOnlyItsReadAndWriteBitsAndALinkIsReplacedNotFollowed) {
  pc::Reset();
  FillFormArea('#', 0x0B);
  WriteFile("CODER.ANS", "old");
  chmod("CODER.ANS", 06754);
  WriteFile("target", "not a form");
  chmod("target", 04755);
  ASSERT_EQ(symlink("target", "HQ.ANS"), 0);
  forms::SaveFormAsAnsi("CODER.ANS");
  forms::SaveFormAsAnsi("HQ.ANS");
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat("CODER.ANS", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0754u);
  ASSERT_EQ(lstat("HQ.ANS", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(ReadFile("HQ.ANS"), ReadFile("CODER.ANS"));
  EXPECT_EQ(ReadFile("target"), "not a form");
}

// ---- Failures: the program ends with the run-time error and the earlier file stays.

class SaveFailure : public InScratchDir {
 protected:
  // Runs the coder form to its save and answers yes; returns the exit status.
  int SaveCoderForm(Session& s) {
    ToPositionMenu(s);
    OpenForm(s, PositionKind::Coder);
    keys::Press(s, "new<PgDn>y");
    LeaveProgram(s);
    return s.Run(shell::RunProgram);
  }
  // The whole screen as one text: the report may wrap and scroll.
  static std::string Console(const Session& s) {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += s.Row(row);
    return all;
  }
};

TEST_F(SaveFailure, AFullDiskEndsWithError101AndKeepsTheEarlierForm) {
  WriteFile("CODER.ANS", "the earlier form");
  Session s;
  // A file size limit makes the write fail as a full disk would.
  rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  int status = SaveCoderForm(s);  // SIGXFSZ left at its default: the writer must not die of it
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_EQ(status, 101);
  EXPECT_NE(Console(s).find("Runtime error 101 at 14A2:00C4."), std::string::npos) << Console(s);
  EXPECT_EQ(ReadFile("CODER.ANS"), "the earlier form");
  EXPECT_EQ(Files(), std::vector<std::string>{"CODER.ANS"});
  EXPECT_FALSE(forms::FormSaved[0]);
}

// Only a regular file or a link is replaced: anything else in the form's place is
// refused before anything is written, and stays what it was.
TEST_F(SaveFailure, ADirectoryFifoSocketOrDeviceInThePlaceEndsWithError5) {
  struct Thing {
    const char* name;
    std::function<bool()> make;
    mode_t type;
  };
  const Thing things[] = {
      {"directory", [] { return mkdir("CODER.ANS", 0755) == 0 && (WriteFile("CODER.ANS/inside", "x"), true); },
       S_IFDIR},
      {"FIFO", [] { return mkfifo("CODER.ANS", 0644) == 0; }, S_IFIFO},
      {"socket",
       [] {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, "CODER.ANS");
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         close(fd);
         return bound;
       },
       S_IFSOCK},
      {"device", [] { return mknod("CODER.ANS", S_IFCHR | 0666, makedev(1, 3)) == 0; }, S_IFCHR},
  };
  for (const Thing& thing : things) {
    SCOPED_TRACE(thing.name);
    std::filesystem::remove_all("CODER.ANS");
    if (!thing.make()) {
      EXPECT_EQ(thing.type, S_IFCHR) << "only a device needs a right that may be missing";
      continue;
    }
    Session s;
    EXPECT_EQ(SaveCoderForm(s), 5);
    EXPECT_NE(Console(s).find("Runtime error 005 at 14A2:0061."), std::string::npos) << Console(s);
    EXPECT_EQ(Files(), std::vector<std::string>{"CODER.ANS"});
    struct stat st;
    ASSERT_EQ(lstat("CODER.ANS", &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, thing.type);
    EXPECT_FALSE(forms::FormSaved[0]);
  }
}

// In an append-only directory a temporary file could be neither renamed nor removed:
// nothing is written there, with or without an earlier form.
TEST_F(SaveFailure, AnAppendOnlyDirectoryEndsWithError5AndGetsNoFile) {
  std::filesystem::create_directory("ao");
  for (bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "an earlier form" : "no earlier form");
    std::system("chattr -a ao 2>/dev/null");
    std::filesystem::remove("ao/CODER.ANS");
    if (earlier) WriteFile("ao/CODER.ANS", "the earlier form");
    if (std::system("chattr +a ao 2>/dev/null") != 0)
      GTEST_SKIP() << "chattr +a needs the right to set file attributes and a file system that has them";
    std::filesystem::current_path("ao");
    Session s;
    int status = SaveCoderForm(s);
    std::filesystem::current_path("..");
    std::vector<std::string> left = Files("ao");
    EXPECT_EQ(std::system("chattr -a ao"), 0);
    EXPECT_EQ(status, 5);
    EXPECT_NE(Console(s).find("Runtime error 005 at 14A2:0061."), std::string::npos) << Console(s);
    EXPECT_EQ(left, earlier ? std::vector<std::string>{"CODER.ANS"} : std::vector<std::string>{});
    if (earlier) {
      EXPECT_EQ(ReadFile("ao/CODER.ANS"), "the earlier form");
    }
  }
}

TEST_F(SaveFailure, AReadOnlyDirectoryEndsWithError5) {
  std::filesystem::create_directory("ro");
  WriteFile("ro/CODER.ANS", "the earlier form");
  if (!MountReadOnly("ro")) GTEST_SKIP() << "no read-only bind mount here";
  std::filesystem::current_path("ro");
  Session s;
  int status = SaveCoderForm(s);
  std::filesystem::current_path("..");
  EXPECT_EQ(std::system("umount ro"), 0);
  EXPECT_EQ(status, 5);
  EXPECT_NE(Console(s).find("Runtime error 005 at 14A2:0061."), std::string::npos) << Console(s);
  EXPECT_EQ(ReadFile("ro/CODER.ANS"), "the earlier form");
  EXPECT_EQ(Files("ro"), std::vector<std::string>{"CODER.ANS"});
}

// A form made read-only is refused as the create would be, even though the directory
// would let the temporary file be renamed over it; this holds for the superuser too.
TEST_F(SaveFailure, AReadOnlyFormEndsWithError5AndStaysAsItWas) {
  WriteFile("CODER.ANS", "the earlier form");
  chmod("CODER.ANS", 0444);
  Session s;
  EXPECT_EQ(SaveCoderForm(s), 5);
  EXPECT_NE(Console(s).find("Runtime error 005 at 14A2:0061."), std::string::npos) << Console(s);
  EXPECT_EQ(ReadFile("CODER.ANS"), "the earlier form");
  EXPECT_EQ(Files(), std::vector<std::string>{"CODER.ANS"});
  EXPECT_FALSE(forms::FormSaved[0]);
}

TEST_F(SaveFailure, PathAndOpenFileErrorsEndWithTheirNumbers) {
  WriteFile("plain", "a file, not a directory");
  Session path;
  EXPECT_EQ(path.Run([] { forms::SaveFormAsAnsi("plain/CODER.ANS"); }), 3);
  EXPECT_NE(SaveFailure::Console(path).find("Runtime error 003 at 14A2:0061."), std::string::npos) << path.Row(1);

  Session files;
  rlimit old_limit;
  getrlimit(RLIMIT_NOFILE, &old_limit);
  int status = files.Run([&] {
    int lowest = dup(0);  // the next descriptor the writer would get
    close(lowest);
    rlimit tight = old_limit;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    setrlimit(RLIMIT_NOFILE, &tight);
    forms::SaveFormAsAnsi("CODER.ANS");
  });
  setrlimit(RLIMIT_NOFILE, &old_limit);
  EXPECT_EQ(status, 4);
  EXPECT_NE(SaveFailure::Console(files).find("Runtime error 004 at 14A2:0061."), std::string::npos) << files.Row(1);
  EXPECT_EQ(Files(), std::vector<std::string>{"plain"});
}

// ---- The saved file in a real terminal emulator.

// Turns a form file into what a terminal gets from an ANSI viewer: the escape
// sequences as they are, every other byte as its code page 437 glyph in UTF-8.
std::string AsTerminalInput(const std::string& file) {
  std::string out;
  for (size_t i = 0; i < file.size(); ++i) {
    auto b = static_cast<uint8_t>(file[i]);
    if (b == 0x1B && i + 1 < file.size() && file[i + 1] == '[') {
      size_t end = i + 2;
      while (end < file.size() && (static_cast<uint8_t>(file[end]) < 0x40 || static_cast<uint8_t>(file[end]) > 0x7E))
        ++end;
      out.append(file, i, end - i + 1);
      i = end;
      continue;
    }
    cp437::AppendUtf8(out, cp437::ToUnicode(b));
  }
  return out;
}

using Terminal = InScratchDir;

TEST_F(Terminal, ShowsTheSavedFormAsTheScreenShowedIt) {
  for (PositionKind p : {PositionKind::Coder, PositionKind::Headquarters}) {
    Session s;
    ToPositionMenu(s, p);
    OpenForm(s, p);
    // Text with letters, code page 437 graphics and control-code glyphs.
    s.Text("Vt \x01\x02\x0E\x1F\x7F\x80\x9B\xB0\xDB\xE1\xFE\xFF end").Key(kEnter).Text("42");
    Snapshot shown;
    s.Extended(headless::kPgDn).Pause(100).Check([&](Session& h) { shown = Take(h); }).Key('y');
    LeaveProgram(s);
    ASSERT_EQ(s.Run(shell::RunProgram), 0);

    std::string input = AsTerminalInput(ReadFile(FileName(p)));
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, input.data(), input.size());
    bool seen_colour = false;
    for (int row = 0; row < 18; ++row)
      for (int col = 0; col < 80; ++col) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
        uint8_t ch = shown.Char(col + 1, row + 4), a = shown.Attr(col + 1, row + 4);
        char32_t want = cp437::ToUnicode(ch);
        ASSERT_EQ(static_cast<char32_t>(cell.chars[0] ? cell.chars[0] : U' '), want) << col + 1 << "," << row + 4;
        ASSERT_EQ(cell.width, 1);
        seen_colour = seen_colour || a != 0;
        if (!seen_colour) continue;  // nothing has named a colour yet: the terminal's default
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg)) << col + 1 << "," << row + 4;
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg)) << col + 1 << "," << row + 4;
        EXPECT_EQ(cell.fg.indexed.idx, AnsiColour(a & 7)) << col + 1 << "," << row + 4;
        EXPECT_EQ(cell.attrs.bold != 0, (a & 8) != 0) << col + 1 << "," << row + 4;
        EXPECT_EQ(cell.bg.indexed.idx, AnsiColour((a >> 4) & 7)) << col + 1 << "," << row + 4;
        EXPECT_EQ(cell.attrs.blink, 0);
      }
    // Nothing beyond the eighteen rows.
    for (int col = 0; col < 80; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{18, col}, &cell);
      EXPECT_EQ(cell.chars[0], 0u);
    }
    vterm_free(vt);
  }
}

}  // namespace
