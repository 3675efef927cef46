// quarvel-apply: the program on the terminal it was started in, or online for one
// caller: as a BBS door (--door), or under a telnet or SSH service with saves going
// to an inbox (--inbox).
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/door/door.h"
#include "frontends/door/drop_file.h"
#include "frontends/door/session.h"
#include "frontends/terminal/terminal.h"
#include "platform/frontend.h"
#include "platform/pc.h"
#include "platform/sound_device.h"
#include "shell/command_line.h"
#include "shell/shell.h"

namespace {

constexpr int kMaxIdleMinutes = 24 * 60;

struct Online {
  std::optional<std::string> drop_file, inbox, db;
  bool telnet = false;  // a telnet caller on standard input and output, as a socket unit or inetd starts it
  int idle_minutes = 5;
};

// The online options; nullopt when there are none (the local program), or after a
// usage error was reported.
std::optional<Online> OnlineOptions(int argc, char** argv, int& status) {
  Online o;
  bool any = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--telnet") {
      o.telnet = any = true;
      continue;
    }
    if (arg != "--door" && arg != "--inbox" && arg != "--idle" && arg != "--db") {
      if (!any) return std::nullopt;  // --help, --version and the errors are the local program's
      std::fprintf(stderr, "quarvel-apply: unknown argument '%s' with --door, --telnet or --inbox\n", argv[i]);
      status = command_line::kUsageStatus;
      return std::nullopt;
    }
    any = true;
    if (i + 1 >= argc) {
      std::fprintf(stderr, "quarvel-apply: %s needs a value\n", argv[i]);
      status = command_line::kUsageStatus;
      return std::nullopt;
    }
    std::string_view value = argv[++i];
    if (arg == "--door") o.drop_file = value;
    if (arg == "--inbox") o.inbox = value;
    if (arg == "--db") o.db = value;
    if (arg == "--idle") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o.idle_minutes);
      if (ec != std::errc{} || end != value.data() + value.size() || o.idle_minutes < 1 ||
          o.idle_minutes > kMaxIdleMinutes) {
        std::fprintf(stderr, "quarvel-apply: --idle takes 1 to %d minutes, not '%s'\n", kMaxIdleMinutes, argv[i]);
        status = command_line::kUsageStatus;
        return std::nullopt;
      }
    }
  }
  if (!any) return std::nullopt;  // no argument at all: the local program
  return o;
}

std::string LoginName() {
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
  return "caller";
}

int RunLocal() {
  pc::Reset();
  std::string error;
  if (!terminal::Open(terminal::OptionsFromEnvironment(), error)) {
    std::fprintf(stderr, "quarvel-apply: %s\n", error.c_str());
    return 1;
  }
  return pc::RunToEnd([] {
    sound::StartOutput();  // without a sound device the program runs silently
    shell::RunProgram();
  });
}

// One caller online. The program runs as it does locally, in the session's folder
// of the inbox, so its saves land there; no sound device is opened.
int RunOnline(const Online& o) {
  door::Caller caller;
  std::string error;
  if (o.drop_file) {
    auto read = door::ReadDropFile(*o.drop_file, error);
    if (read && read->comm == door::Caller::Comm::kTelnet && !door::IsSocket(read->socket))
      error = *o.drop_file + ": handle " + std::to_string(read->socket) + " is not an open socket";
    else if (read)
      caller = *read;
    if (!error.empty()) {
      std::fprintf(stderr, "quarvel-apply: %s\n", error.c_str());
      return command_line::kUsageStatus;
    }
  } else if (o.telnet) {
    if (!door::IsSocket(0)) {
      std::fprintf(stderr, "quarvel-apply: --telnet needs a socket on standard input\n");
      return command_line::kUsageStatus;
    }
    caller = {door::Caller::Comm::kTelnet, 0, "", "telnet", INT32_MAX, 0};
  } else {
    caller.handle = LoginName();
  }
  // The session runs in its own folder: a relative database path means the one here.
  Online options = o;
  if (options.db && !options.db->starts_with('/')) {
    char here[4096];
    if (getcwd(here, sizeof here)) options.db = std::string(here) + "/" + *options.db;
  }
  const std::time_t started = std::time(nullptr);
  door::Session session;
  if (!door::OpenSession(o.inbox.value_or("."), door::SessionFolderName(started, caller.handle, caller.node), session,
                         error)) {
    std::fprintf(stderr, "quarvel-apply: %s\n", error.c_str());
    return 1;
  }
  pc::Reset();
  int status = 1;
  if (o.drop_file || o.telnet) {
    door::Connection connection;
    if (caller.comm == door::Caller::Comm::kTelnet) {
      connection.in_fd = connection.out_fd = caller.socket;
      connection.telnet = true;
    }
    if (caller.minutes_left != INT32_MAX)
      connection.time_left_us = static_cast<uint64_t>(std::max(caller.minutes_left, 0)) * 60 * 1000000;
    connection.idle_limit_us = static_cast<uint64_t>(o.idle_minutes) * 60 * 1000000;
    if (!door::Open(connection, error)) {
      std::fprintf(stderr, "quarvel-apply: %s\n", error.c_str());
    } else {
      status = pc::RunToEnd(shell::RunProgram);
    }
  } else if (!terminal::Open(terminal::OptionsFromEnvironment(), error)) {
    std::fprintf(stderr, "quarvel-apply: %s\n", error.c_str());
  } else {
    status = pc::RunToEnd(shell::RunProgram);
  }
  // A session that saved nothing leaves nothing in the inbox.
  door::Application application{caller.handle, caller.bbs, caller.node, started, door::SavedForms(session)};
  if (application.files.empty()) {
    if (fchdir(session.folder_fd) == 0 && chdir("..") == 0) rmdir(session.folder.c_str());
  } else {
    if (!door::WriteApplicationText(session, application))
      std::fprintf(stderr, "quarvel-apply: cannot write application.txt in %s\n", session.folder.c_str());
    if (options.db) {
      std::string failure = door::StoreApplication(*options.db, session, application,
                                                   o.drop_file ? "door"
                                                   : o.telnet  ? "telnet"
                                                               : "ssh");
      if (!failure.empty()) std::fprintf(stderr, "quarvel-apply: %s: %s\n", options.db->c_str(), failure.c_str());
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int status = command_line::kRun;
  std::optional<Online> online = OnlineOptions(argc, argv, status);
  if (status != command_line::kRun) return status;
  if (online) return RunOnline(*online);
  if (status = command_line::Handle(argc, argv, command_line::kTerminalProgram); status != command_line::kRun)
    return status;
  return RunLocal();
}
