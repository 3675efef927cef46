#include "forms/ansi_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/pc.h"
#include "toolkit/screen.h"

namespace forms {

AnsiColourState AnsiState;

namespace {

const char* const kForeground[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
const char* const kBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

// Indexed by bright before + 2 * bright now + 4 * blink before + 8 * blink now.
constexpr uint8_t kSequenceShape[16] = {0, 1, 2, 0, 1, 1, 3, 3, 4, 5, 6, 4, 0, 5, 2, 0};

// The first cell of row 4 and the cell after row 21 column 80.
constexpr int kFirstCell = 240, kEndCell = 1680;

std::string g_output;  // the form file's bytes until they go to disk

// Ends the program for a failed file operation, leaving no temporary file behind.
[[noreturn]] void Fail(int os_error, uint16_t offset, int fd, const std::string& temp_path) {
  if (fd >= 0) close(fd);
  unlink(temp_path.c_str());
  g_output.clear();
  pc::RunError(DosErrorNumber(os_error), kWriterSegment, offset);
}

// While the file is written, a file size limit shows as a failed write (error 101)
// instead of ending the program by signal.
struct FileSizeSignalIgnored {
  struct sigaction old {};
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &old);
  }
  ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &old, nullptr); }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
};

// A new file gets the permissions a plain create would give; a replaced one keeps its
// read and write bits. A link is replaced by the file, so its target's bits are not
// taken, and no form is ever made set-id or sticky.
mode_t NewFileMode(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The rename below needs only the directory's permission, so a form the user has made
// read-only is refused here, as a plain create over it would be: by its write bits
// (which bind even the superuser, as a read-only attribute does) and by access rights.
int ReplaceRefusal(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if ((st.st_mode & 0222) == 0) return EACCES;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

}  // namespace

int DosErrorNumber(int os_error) {
  switch (os_error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;  // path not found
    case EMFILE:
    case ENFILE: return 4;  // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return 5;  // access denied
    default: return 101;     // disk write error
  }
}

void ResetAnsiColourState() { AnsiState = {}; }

void SetAnsiForeground(uint8_t colour) {
  bool blink = colour & 0x80, bright = colour & 0x08;
  const char* f = kForeground[colour & 7];
  const char* b = kBackground[AnsiState.background & 7];
  std::string& out = g_output;
  out += "\x1B[";
  switch (kSequenceShape[AnsiState.bright + 2 * bright + 4 * AnsiState.blink + 8 * blink]) {
    case 0: break;
    case 1:
      out += "0;";
      out += b;
      out += ';';
      break;
    case 2: out += "1;"; break;
    case 3:
      out += "0;1;";
      out += b;
      out += ';';
      break;
    case 4: out += "5;"; break;
    case 5:
      out += "0;5;";
      out += b;
      out += ';';
      break;
    case 6: out += "1;5;"; break;
  }
  out += f;
  out += 'm';
  AnsiState.bright = bright;
  AnsiState.blink = blink;
}

void SetAnsiBackground(uint8_t colour) {
  if (colour > 7) return;
  g_output += "\x1B[";
  g_output += kBackground[colour];
  g_output += 'm';
  AnsiState.background = colour;
}

std::string TakeAnsiBytes() {
  std::string bytes;
  bytes.swap(g_output);
  return bytes;
}

void SaveFormAsAnsi(const std::string& file_name) {
  // The new file is written beside the old one under a temporary name and renamed
  // over it only when complete, so a failed save never costs the earlier form.
  size_t slash = file_name.rfind('/');
  std::string directory = slash == std::string::npos ? "" : file_name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  std::string temp_path = directory + "." + base + ".XXXXXX";
  std::vector<char> temp_name(temp_path.begin(), temp_path.end());
  temp_name.push_back('\0');
  if (int refusal = ReplaceRefusal(file_name)) Fail(refusal, kCreateOffset, -1, "");
  int fd = mkstemp(temp_name.data());
  if (fd < 0) Fail(errno, kCreateOffset, -1, "");
  temp_path = temp_name.data();
  if (fchmod(fd, NewFileMode(file_name)) != 0) Fail(errno, kCreateOffset, fd, temp_path);

  ResetAnsiColourState();
  g_output.clear();
  uint8_t previous = 0;
  const uint8_t* cells = toolkit::CellMemory();
  for (int cell = kFirstCell; cell < kEndCell; ++cell) {
    uint8_t attribute = cells[cell * 2 + 1];
    if (attribute != previous) {
      SetAnsiForeground(attribute & 0x0F);
      SetAnsiBackground(static_cast<uint8_t>(attribute >> 4));
      previous = attribute;
    }
    g_output += static_cast<char>(cells[cell * 2]);
  }

  FileSizeSignalIgnored no_size_signal;
  size_t done = 0;
  while (done < g_output.size()) {
    ssize_t n = write(fd, g_output.data() + done, g_output.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC, kWriteOffset, fd, temp_path);
    done += static_cast<size_t>(n);
  }
  g_output.clear();
  // A file system that cannot sync (EINVAL) still gets the file.
  if (fsync(fd) != 0 && errno != EINVAL) Fail(errno, kCloseOffset, fd, temp_path);
  // After a successful fsync an interrupted close has nothing left to lose.
  if (close(fd) != 0 && errno != EINTR) Fail(errno, kCloseOffset, -1, temp_path);
  if (rename(temp_path.c_str(), file_name.c_str()) != 0) Fail(errno, kRenameOffset, -1, temp_path);
}

}  // namespace forms
