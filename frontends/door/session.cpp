/*
 * Makes a caller's session folder in the inbox and records what they saved there.
 * SessionFolderName and SafeHandle build the folder's name. OpenSession creates the folder, adding
 * a numbered suffix when the name is taken, makes it the current directory and keeps its
 * descriptor in the Session. The later calls reach the folder through that descriptor with the *at
 * calls.
 */
#include "frontends/door/session.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inbox/inbox.h"
#include "platform/cp437.h"

namespace door {
namespace {

constexpr size_t kMaxHandleChars = 24;
constexpr int kMaxNameTries = 100;

bool Kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string Iso8601(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The handle and BBS name go into a text file one line each: no control characters.
std::string OneLine(std::string_view s) {
  std::string line;
  // Only the first 80 bytes are kept, and control bytes and DEL become spaces, so a handle cannot
  // add lines to application.txt.
  for (unsigned char c : s.substr(0, 80)) line += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  return line;
}

}  // namespace

std::string SafeHandle(std::string_view handle) {
  std::string safe;
  bool gap = false;
  for (unsigned char c : handle) {
    if (safe.size() >= kMaxHandleChars) break;
    if (Kept(c)) {
      // A run of dropped bytes becomes one '_' only between kept characters: "  Joe  Bloggs!"
      // gives "Joe_Bloggs".
      if (gap && !safe.empty()) safe += '_';
      safe += static_cast<char>(c);
      gap = false;
    } else {
      gap = true;
    }
  }
  // The size check runs before a gap's '_' is added, so 23 kept characters, a gap and one more
  // reach 25; this trims them to 24.
  if (safe.size() > kMaxHandleChars) safe.resize(kMaxHandleChars);
  return safe.empty() ? "caller" : safe;
}

std::string SessionFolderName(std::time_t when, std::string_view handle, int node) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // The node is clamped to 0..99999, so handle "Joe" on node 3 ends the name "-Joe-n3" and a
  // negative node gives "-n0".
  return std::string(stamp) + "-" + SafeHandle(handle) + "-n" + std::to_string(std::clamp(node, 0, 99999));
}

bool OpenSession(const std::string& inbox, std::string_view name, Session& session, std::string& error) {
  int inbox_fd = open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (inbox_fd < 0) {
    error = "cannot open the inbox " + inbox + ": " + std::strerror(errno);
    return false;
  }
  for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
    std::string folder(name);
    if (attempt > 1) folder += "-" + std::to_string(attempt);
    // EEXIST moves on to the next name, "-2" up to "-100"; any other error stops at once.
    if (mkdirat(inbox_fd, folder.c_str(), 0750) != 0) {
      if (errno == EEXIST) continue;
      error = "cannot make a folder in the inbox " + inbox + ": " + std::strerror(errno);
      close(inbox_fd);
      return false;
    }
    int fd = openat(inbox_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW makes the open fail if the folder's name is a symlink; folder_fd then stays open
    // in the Session.
    close(inbox_fd);
    if (fd < 0 || fchdir(fd) != 0) {
      error = "cannot enter the session's folder in " + inbox + ": " + std::strerror(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    session = {inbox, folder, fd};
    return true;
  }
  close(inbox_fd);
  error = "too many sessions of the same name in the inbox " + inbox;
  return false;
}

std::vector<std::string> SavedForms(const Session& session) {
  std::vector<std::string> files;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a fresh one is
  // opened on "." and folder_fd stays open.
  int fd = openat(session.folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return files;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return files;
  }
  while (dirent* entry = readdir(dir)) {
    std::string_view file = entry->d_name;
    if (file.size() > 4 && file.front() != '.' && file.ends_with(".ANS")) files.emplace_back(file);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

bool WriteApplicationText(const Session& session, const Application& a) {
  std::string text = "handle: " + OneLine(a.handle) + "\nbbs: " + OneLine(a.bbs) + "\nnode: " + std::to_string(a.node) +
                     "\ntime: " + Iso8601(a.started) + "\nforms:";
  for (const auto& file : a.files) text += " " + file;
  text += "\n";
  constexpr const char* kTemp = ".application.txt.tmp";
  int fd = openat(session.folder_fd, kTemp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) return false;
  // A short write counts as failure and close runs either way; the rename replaces application.txt
  // in one step, and a failure removes the temporary file.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && renameat(session.folder_fd, kTemp, session.folder_fd, "application.txt") == 0;
  if (!ok) unlinkat(session.folder_fd, kTemp, 0);
  return ok;
}

std::string InboxHandle(std::string_view handle) {
  while (!handle.empty() && (handle.front() == '.' || handle.front() == ' ')) handle.remove_prefix(1);
  std::string utf8;
  size_t chars = 0;
  for (unsigned char b : handle) {
    // Each code page 437 byte is one character, so the limit counts bytes.
    if (chars++ == inbox::kMaxHandleChars) break;
    bool unsafe = b < 0x20 || b == 0x7F || b == '/' || b == '\\';
    cp437::AppendUtf8(utf8, unsafe ? U'_' : cp437::ToUnicode(b));
  }
  return utf8.empty() ? "caller" : utf8;
}

std::string StoreApplication(const std::string& db_path, const Session& session, const Application& a,
                             const std::string& channel) {
  inbox::Application application;
  application.channel = channel;
  application.handle = InboxHandle(a.handle);
  application.time = a.started;
  for (const auto& file : a.files) {
    int fd = openat(session.folder_fd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return file + ": " + std::strerror(errno);
    std::string bytes;
    char buf[8192];
    ssize_t n;
    // Reading stops at end of file, on a read error, or once the bytes pass inbox::kMaxFormBytes,
    // so at most one buffer beyond the limit is kept.
    while ((n = read(fd, buf, sizeof buf)) > 0 && bytes.size() <= inbox::kMaxFormBytes)
      bytes.append(buf, static_cast<size_t>(n));
    close(fd);
    application.forms.push_back({file, std::move(bytes)});
  }
  inbox::Receipt receipt = inbox::Store(db_path, std::move(application));
  return receipt ? "" : receipt.error;
}

}  // namespace door
