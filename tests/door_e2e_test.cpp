// The built program online: as a door on a socket or a pty, and as the telnet
// service a socket unit starts, driven by callers that read the screen through a
// terminal emulator and type as a BBS client sends keys.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontends/door/telnet.h"
#include "frontends/headless/headless.h"
#include "inbox/inbox.h"
#include "platform/cp437.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "tests/door_caller.h"
#include "tests/form_helpers.h"
#include "tests/image_cells.h"
#include "tests/vterm_screen.h"

namespace {

namespace fs = std::filesystem;
using formtest::Files;
using formtest::ReadFile;
using formtest::WriteFile;
using namespace doortest;

// The parameters of every SGR sequence in the bytes.
std::vector<std::string> SgrParameters(const std::string& bytes) {
  std::vector<std::string> parameters;
  // Each "ESC [" starts a candidate. Only a run of digits and semicolons closed by 'm' counts as
  // SGR, so cursor moves such as "ESC [2;5H", or a sequence cut off at the end of the bytes, add
  // nothing. For example, "ESC [1;37m" yields "1" and "37".
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    std::string list = bytes.substr(at + 2, end - at - 2);
    // Splits on ';' and keeps empty fields. "ESC [m" has an empty list, so find returns npos,
    // substr(0, npos) gives "", and one empty parameter results, which the caller reads as 0.
    for (size_t start = 0;;) {
      size_t semi = list.find(';', start);
      parameters.push_back(list.substr(start, semi - start));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  return parameters;
}

// Every file under dir, as paths relative to it.
std::vector<std::string> Tree(const fs::path& dir) {
  std::vector<std::string> names;
  // The listing is recursive, so folders appear as entries next to their files. Sorting puts a
  // folder before everything under it, since a path sorts before any longer path it begins. The
  // tests rely on that when they take tree[0] as the folder.
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test runs in the scratch directory InScratchDir provides, with an empty "inbox" folder
// there. inbox_ holds that folder's full path, for checks made from other directories.
class Door : public formtest::InScratchDir {
 protected:
  void SetUp() override {
    InScratchDir::SetUp();
    fs::create_directory("inbox");
    inbox_ = (dir_ / "inbox").string();
  }
  std::string inbox_;
};

TEST_F(Door, ACallerOnATelnetSocketSeesTheTitleAndTheFormLandsInTheInbox) {
  int sv[2];
  // The pair is close-on-exec. Spawn clears the flag on sv[1] only, and only in the child, so the
  // program inherits just the socket the drop file names.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // Comm type 2 with the inherited descriptor. The handle holds slashes and dots, and the checks
  // below show how the inbox folder, the text and the database each treat it.
  WriteFile("DOOR32.SYS", Door32(2, sv[1], "../../Acid Rain"));
  pid_t pid = Spawn({QUARVEL_APPLY_BINARY, "--door", "DOOR32.SYS", "--inbox", "inbox", "--db", "inbox.db"}, sv[1]);
  // The parent's copy of the program's end must be closed, or the caller would never read end of
  // connection after the program exits.
  close(sv[1]);
  Caller caller(sv[0], true);
  auto give_up = Clock::now() + std::chrono::seconds(15);
  while (!caller.Shows("Hit a key") && Clock::now() < give_up) {
    pollfd p{caller.fd(), POLLIN, 0};
    poll(&p, 1, 50);
    caller.Read();
  }
  // The greeting first, then the title in code page 437 glyphs and 16 colours with bold.
  EXPECT_EQ(caller.raw().rfind(door::telnet::kGreeting, 0), 0u);
  EXPECT_EQ(caller.raw().find("\x1b]"), std::string::npos) << "no palette command";
  // Allowed are 0, 1, 5, 22, 25 and the eight foreground and eight background colours. Anything
  // else, such as 90–97 or a 38;5 colour, fails.
  for (const std::string& parameter : SgrParameters(caller.raw())) {
    int p = std::stoi(parameter.empty() ? "0" : parameter);
    EXPECT_TRUE(p == 0 || p == 1 || p == 5 || p == 22 || p == 25 || (p >= 30 && p <= 37) || (p >= 40 && p <= 47))
        << "SGR " << p << " is not for a BBS client";
  }
  const auto& title = screens::CatalogueImage(screens::kTitleScreen);
  // Counts cells whose glyph matches the catalogue image, with a zero byte in the image counting
  // as a blank. At least 1920 of the 2000 cells, one row's worth fewer, must match.
  int same = 0;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      same += caller.screen().Glyph(row - 1, column - 1) == cp437::ToUnicode(imagetest::Cell(title, column, row)[0]) ||
              (imagetest::Cell(title, column, row)[0] == 0 && caller.screen().Glyph(row - 1, column - 1) == U' ');
  EXPECT_GE(same, 80 * 24) << "the title's glyphs";

  std::string file_name;
  // The expected bytes come from the headless program given the same keys, before the door is
  // driven.
  const std::string expected = ExpectedForm(3, "Pixel Witch", file_name);
  caller.steps = FillAndSave(3, "Pixel Witch");
  // The steps were just replaced, so the index must start again from the first.
  caller.step_ = 0;
  EXPECT_TRUE(RunCallers({&caller}, 30)) << caller.step_;
  EXPECT_EQ(WaitExit(pid), 0);
  auto tree = Tree(inbox_);
  // Three entries: the folder, the form file, and application.txt.
  ASSERT_EQ(tree.size(), 3u) << testing::PrintToString(tree);
  const std::string folder = tree[0];
  EXPECT_TRUE(folder.ends_with("-Acid_Rain-n4")) << folder;
  EXPECT_EQ(tree[1], folder + "/" + file_name);
  EXPECT_EQ(tree[2], folder + "/application.txt");
  EXPECT_EQ(ReadFile(inbox_ + "/" + folder + "/" + file_name), expected);
  std::string text = ReadFile(inbox_ + "/" + folder + "/application.txt");
  EXPECT_NE(text.find("handle: ../../Acid Rain\nbbs: The Hideout BBS\nnode: 4\n"), std::string::npos) << text;
  // The real name from the drop file must not reach the application text.
  EXPECT_EQ(text.find("Realname"), std::string::npos);
  // The same application in the group's inbox, as quarvel-inbox lists and exports it.
  std::string error;
  auto db = inbox::Database::Open("inbox.db", error);
  ASSERT_TRUE(db) << error;
  auto listed = db->List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].channel, "door");
  // The database stores the handle changed from the drop file's, while application.txt above keeps
  // it as given.
  EXPECT_EQ(listed[0].handle, "_.._Acid Rain");
  auto stored = db->Get(listed[0].id);
  ASSERT_TRUE(stored && stored->forms.size() == 1u);
  EXPECT_EQ(stored->forms[0].name, file_name);
  EXPECT_EQ(stored->forms[0].bytes, expected);
}

TEST_F(Door, ACallerOnStandardInputSavesAndAHangUpMidFormLosesNothingSaved) {
  // Runs twice: first a caller who saves, then one who hangs up at the save prompt without
  // answering it.
  for (bool hang_up : {false, true}) {
    fs::remove_all(inbox_);
    fs::create_directory(inbox_);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The child must not inherit the master. If it held a copy, closing ours when the caller hangs
    // up would not end the slave side.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    WriteFile("DOOR32.SYS", Door32(0, 0, "zed"));
    // The pty slave becomes the program's standard input and output. The drop file names comm type
    // 0 and handle 0.
    pid_t pid = Spawn({QUARVEL_APPLY_BINARY, "--door", "DOOR32.SYS", "--inbox", "inbox"}, -1, slave);
    close(slave);
    Caller caller(master, false);
    std::string file_name;
    const std::string expected = ExpectedForm(6, "Hq Person", file_name);
    // Without saving, the steps end after the fields and Page Down, leaving the save prompt open.
    // hang_after_steps then closes the connection there.
    caller.steps = FillAndSave(6, "Hq Person", !hang_up);
    caller.hang_after_steps = hang_up;
    EXPECT_TRUE(RunCallers({&caller}, 30));
    if (hang_up) {
      // WaitExit reports 129 both for an exit with 129 and for death by signal 1, SIGHUP on Linux.
      EXPECT_EQ(WaitExit(pid), 129);
      EXPECT_EQ(Tree(inbox_), std::vector<std::string>{}) << "a session that saved nothing leaves nothing";
    } else {
      EXPECT_EQ(WaitExit(pid), 0);
      auto tree = Tree(inbox_);
      ASSERT_EQ(tree.size(), 3u) << testing::PrintToString(tree);
      EXPECT_EQ(ReadFile(inbox_ + "/" + tree[1]), expected);
    }
  }
}

TEST_F(Door, ACallerWithNoTimeLeftIsToldAndLetGo) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // The last argument gives 0 minutes, so the program should refuse at once with status 124.
  WriteFile("DOOR32.SYS", Door32(2, sv[1], "zed", 0));
  pid_t pid = Spawn({QUARVEL_APPLY_BINARY, "--door", "DOOR32.SYS", "--inbox", "inbox"}, sv[1]);
  close(sv[1]);
  Caller caller(sv[0], true);
  // With no steps, Advance is true at once, so RunCallers only waits until the program closes the
  // connection.
  EXPECT_TRUE(RunCallers({&caller}, 10));
  EXPECT_TRUE(caller.Shows("Your time is up")) << caller.screen().Row(24);
  EXPECT_EQ(WaitExit(pid), 124);
}

// The idle limit's least, a minute without a key; the title's any-key prompt waits.
TEST_F(Door, ACallerWhoTypesNothingIsToldAndLetGoAtTheIdleLimit) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  WriteFile("DOOR32.SYS", Door32(2, sv[1], "zed"));
  auto start = Clock::now();
  // "--idle 1" is one minute. The 90-second budget and the 60-second lower bound bracket it.
  pid_t pid = Spawn({QUARVEL_APPLY_BINARY, "--door", "DOOR32.SYS", "--inbox", "inbox", "--idle", "1"}, sv[1]);
  close(sv[1]);
  Caller caller(sv[0], true);
  EXPECT_TRUE(RunCallers({&caller}, 90));
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(60));
  EXPECT_TRUE(caller.Shows("No key for too long")) << caller.screen().Row(24);
  EXPECT_EQ(WaitExit(pid), 124);
}

// A drop file that cannot be served is one line on stderr, status 2, and nothing written.
TEST_F(Door, ADropFileThatCannotBeServedWritesNothing) {
  // The shell started by system inherits this descriptor, so handle number not_a_socket is open in
  // the program but is not a socket. Handle 999 is not open at all.
  int not_a_socket = open("/dev/null", O_RDONLY);
  const std::pair<std::string, std::string> cases[] = {
      {"missing", ""},
      {"garbage", std::string("\x7f"
                              "ELF\x01\x01",
                              6) +
                      std::string(3000, '\xff')},
      {"comm type 1", Door32(1, 0, "zed")},
      {"a handle that is not open", Door32(2, 999, "zed")},
      {"a handle that is not a socket", Door32(2, not_a_socket, "zed")},
  };
  for (const auto& [name, text] : cases) {
    fs::remove("DOOR32.SYS");
    if (name != "missing") WriteFile("DOOR32.SYS", text);
    // Only stderr is captured, so the test can count its lines. The status from system is decoded
    // with WEXITSTATUS.
    std::string command = std::string(QUARVEL_APPLY_BINARY) + " --door DOOR32.SYS --inbox inbox 2>err.txt";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2) << name;
    std::string err = ReadFile("err.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << name << ": " << err;
    // Even a refused drop file must not leave a folder or file in the inbox.
    EXPECT_EQ(Tree(inbox_), std::vector<std::string>{}) << name;
  }
  close(not_a_socket);
}

}  // namespace

namespace {

// quarvel-apply --telnet under systemd's socket activation, as the socket unit runs it:
// one process per connection, on a free port of 127.0.0.1.
class TelnetService : public Door {
 protected:
  void SetUp() override {
    Door::SetUp();
    // GTEST_SKIP only returns from SetUp. The test body is skipped, and TearDown still runs with
    // server_ at -1.
    if (access("/usr/bin/systemd-socket-activate", X_OK) != 0) GTEST_SKIP() << "no systemd-socket-activate";
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 from the zeroed address lets the kernel choose a free port, which getsockname reads
    // back. The probe is closed so the service can bind that port itself.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    close(probe);
    // "--accept --inetd" starts one program per accepted connection, with the connection as its
    // standard input and output.
    server_ =
        Spawn({"/usr/bin/systemd-socket-activate", "-l", "127.0.0.1:" + std::to_string(port_), "--accept", "--inetd",
               QUARVEL_APPLY_BINARY, "--telnet", "--inbox", inbox_, "--db", (dir_ / "inbox.db").string()},
              -1);
    // Waits at most about two seconds, 100 tries of 20 ms, for the listener. Each try is a
    // connection of its own.
    for (int i = 0; i < 100 && !Connectable(); ++i) usleep(20000);
  }
  void TearDown() override {
    if (server_ > 0) {
      // SIGTERM stops the listener, and waitpid reaps it so no zombie outlives the test.
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    Door::TearDown();
  }
  bool Connectable() {
    int fd = Connect();
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  int Connect() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // Waits for every session's process to end: the inbox is final then.
  bool SessionsEnded(double seconds) {
    auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < give_up) {
      // This file lists the pids of the listener's live children, one per session. Empty means
      // every session has ended.
      std::string children = "/proc/" + std::to_string(server_) + "/task/" + std::to_string(server_) + "/children";
      if (ReadFile(children).empty()) return true;
      usleep(50000);
    }
    return false;
  }
  // Only the inbox and its database were written; no temporary file anywhere in it.
  void ExpectNothingOutsideTheInbox() {
    // Names beginning "inbox.db" cover the database file and any companion files beside it.
    for (const auto& name : Files(dir_)) EXPECT_TRUE(name == "inbox" || name.starts_with("inbox.db")) << name;
    // "/." inside a relative path marks a hidden file within a folder.
    for (const auto& name : Tree(inbox_)) EXPECT_EQ(name.find("/."), std::string::npos) << name;
  }
  int port_ = 0;
  pid_t server_ = -1;
};

// Fifty callers at once, each choosing a position, filling and saving its form; ten of
// them hang up in the middle of theirs.
TEST_F(TelnetService, FiftyCallersAtOnceEachFormInTheInboxTenDropMidForm) {
  constexpr int kCallers = 50;
  std::vector<std::unique_ptr<Caller>> callers;
  std::vector<std::string> expected(kCallers), file_names(kCallers);
  for (int i = 0; i < kCallers; ++i) {
    const std::string name = "Caller " + std::to_string(i);
    // Items cycle through 1 to 6. i % 5 == 4 picks callers 4, 9, …, 49, ten in all, which leaves
    // the 40 forms checked below.
    const int item = i % 6 + 1;
    const bool drops = i % 5 == 4;
    // A caller who drops keeps an empty expected string, which the check loop skips.
    if (!drops) expected[i] = ExpectedForm(item, name, file_names[i]);
    int fd = Connect();
    ASSERT_GE(fd, 0) << i;
    callers.push_back(std::make_unique<Caller>(fd, true));
    callers.back()->steps = FillAndSave(item, name, !drops);
    callers.back()->hang_after_steps = drops;
  }
  std::vector<Caller*> all;
  for (auto& c : callers) all.push_back(c.get());
  EXPECT_TRUE(RunCallers(all, 240));
  ASSERT_TRUE(SessionsEnded(30));

  std::map<std::string, std::string> saved;  // the name typed -> the form file
  for (const auto& folder : fs::directory_iterator(inbox_)) {
    EXPECT_TRUE(folder.path().filename().string().find("-telnet-n0") != std::string::npos) << folder.path();
    std::vector<std::string> files = Files(folder.path());
    // Each folder holds the form and application.txt. The form's upper-case name sorts before
    // "application.txt".
    ASSERT_EQ(files.size(), 2u) << folder.path();
    EXPECT_EQ(files[1], "application.txt");
    std::string bytes = ReadFile((folder.path() / files[0]).string());
    // Each form is matched to its caller by the "Caller N" name typed into it. The number ends at
    // the first non-digit.
    size_t at = bytes.find("Caller ");
    ASSERT_NE(at, std::string::npos);
    size_t end = bytes.find_first_not_of("0123456789", at + 7);
    saved[bytes.substr(at, end - at)] = bytes;
  }
  int forms = 0;
  for (int i = 0; i < kCallers; ++i) {
    if (expected[i].empty()) continue;
    ++forms;
    // operator[] gives an empty string for a missing caller, so a lost form fails here.
    EXPECT_TRUE(saved["Caller " + std::to_string(i)] == expected[i]) << "caller " << i;
  }
  // Exactly 40 also shows that no caller who hung up left a form.
  EXPECT_EQ(saved.size(), 40u);
  std::string error;
  auto db = inbox::Database::Open((dir_ / "inbox.db").string(), error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(db->Count().applications, 40);
  ExpectNothingOutsideTheInbox();
}

// Callers who send what no client should: each session survives or ends, and nothing
// lands outside the inbox. A caller after them still applies.
TEST_F(TelnetService, HostileCallersWriteNothingOutsideTheInbox) {
  struct Case {
    std::string name, bytes;
  };
  std::string flood;
  // Alternates two telnet command patterns, each starting with the 0xFF command byte, 100000 times
  // in all.
  for (int i = 0; i < 100000; ++i) flood += i % 2 ? "\xff\xf1" : "\xff\xfd\x18";
  // A subnegotiation opened, then 100000 bytes long before it is closed.
  std::string long_sub = "\xff\xfa\x1f" + std::string(100000, 'x') + "\xff\xf0";
  const Case cases[] = {
      {"telnet command flood", flood},
      {"an endless subnegotiation", long_sub},
      {"0xFF runs", std::string(200000, '\xff')},
      {"1 MB paste", " \r" + std::string(1 << 20, 'A')},
  };
  std::vector<std::unique_ptr<Caller>> hostile;
  std::vector<Caller*> readers;
  for (const auto& c : cases) {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    // Telnet is off for these callers so Send passes the bytes raw. Escaping would double every
    // 0xFF and change the case.
    hostile.push_back(std::make_unique<Caller>(fd, false));
    hostile.back()->Send(c.bytes);
    readers.push_back(hostile.back().get());
  }
  // The result is ignored: a hostile session may end or run on. Reading just keeps the program
  // from stalling on a full socket.
  RunCallers(readers, 5);
  for (auto& c : hostile) c->Hang();

  // A caller who moves the menu bar without end and never reads what comes back: the
  // program writes without blocking and lets them go once nothing has moved for a while.
  int never_reads = Connect();
  ASSERT_GE(never_reads, 0);
  // Non-blocking, so a full socket makes send fail with EAGAIN instead of hanging the test.
  // MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE.
  fcntl(never_reads, F_SETFL, O_NONBLOCK);
  // The space passes the title's prompt, and the hundred Down keys move the menu bar.
  const std::string downs = " " + [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += kDown;
    return s;
  }();
  bool dropped = false;
  for (auto give_up = Clock::now() + std::chrono::seconds(90); !dropped && Clock::now() < give_up;) {
    ssize_t n = send(never_reads, downs.data(), downs.size(), MSG_NOSIGNAL);
    // Any error but EAGAIN means the program has closed the connection.
    dropped = n < 0 && errno != EAGAIN;
    usleep(50000);
  }
  EXPECT_TRUE(dropped) << "the caller who never reads is dropped";
  close(never_reads);

  Caller honest(Connect(), true);
  std::string file_name;
  const std::string expected = ExpectedForm(2, "Honest Abe", file_name);
  honest.steps = FillAndSave(2, "Honest Abe");
  EXPECT_TRUE(RunCallers({&honest}, 60));
  // Waits for every session, hostile ones included, before the inbox is read.
  EXPECT_TRUE(SessionsEnded(30));
  auto tree = Tree(inbox_);
  // Only the honest caller's folder, form and text may exist.
  ASSERT_EQ(tree.size(), 3u) << testing::PrintToString(tree);
  EXPECT_EQ(ReadFile(inbox_ + "/" + tree[1]), expected);
  ExpectNothingOutsideTheInbox();
}

}  // namespace
