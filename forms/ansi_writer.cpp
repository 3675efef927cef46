#include "forms/ansi_writer.h"

#include <fcntl.h>
#if __has_include(<linux/fs.h>)  // not in the page's build, whose files have no attributes
#include <linux/fs.h>
#endif
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/pc.h"
#include "toolkit/screen.h"

namespace forms {

namespace {

// The first cell of row 4.
constexpr int kFirstCell = 240;

// Ends the program for a failed file operation, leaving no temporary file behind.
[[noreturn]] void Fail(int os_error, uint16_t offset, int fd, const std::string& temp_path) {
  if (fd >= 0) close(fd);
  unlink(temp_path.c_str());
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

// What the create step refuses before anything is written (0 for nothing). The rename
// below needs only the directory's permission, so a form the user has made read-only
// is refused here, as a plain create over it would be: by its write bits (which bind
// even the superuser, as a read-only attribute does) and by access rights. Only a
// regular file or a link is ever replaced: a directory, FIFO, socket or device stays.
// In an append-only directory neither the rename nor removing the temporary file
// would work, so nothing is written there at all.
int Refusal(const std::string& path, [[maybe_unused]] const std::string& directory) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return EACCES;
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  }
#ifdef FS_IOC_GETFLAGS
  int dir = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;  // the create reports what is wrong with the path
  int flags = 0;
  bool fixed = ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL));
  close(dir);
  if (fixed) return EPERM;
#endif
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

void SaveFormAsAnsi(const std::string& file_name) {
  // The new file is written beside the old one under a temporary name and renamed
  // over it only when complete, so a failed save never costs the earlier form.
  size_t slash = file_name.rfind('/');
  std::string directory = slash == std::string::npos ? "" : file_name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  std::string temp_path = directory + "." + base + ".XXXXXX";
  std::vector<char> temp_name(temp_path.begin(), temp_path.end());
  temp_name.push_back('\0');
  if (int refusal = Refusal(file_name, directory)) Fail(refusal, kCreateOffset, -1, "");
  int fd = mkstemp(temp_name.data());
  if (fd < 0) Fail(errno, kCreateOffset, -1, "");
  temp_path = temp_name.data();
  if (fchmod(fd, NewFileMode(file_name)) != 0) Fail(errno, kCreateOffset, fd, temp_path);

  std::string output = FormAreaAsAnsi(toolkit::CellMemory() + kFirstCell * 2);

  FileSizeSignalIgnored no_size_signal;
  size_t done = 0;
  while (done < output.size()) {
    ssize_t n = write(fd, output.data() + done, output.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC, kWriteOffset, fd, temp_path);
    done += static_cast<size_t>(n);
  }
  // A file system that cannot sync (EINVAL) still gets the file.
  if (fsync(fd) != 0 && errno != EINVAL) Fail(errno, kCloseOffset, fd, temp_path);
  // After a successful fsync an interrupted close has nothing left to lose.
  if (close(fd) != 0 && errno != EINTR) Fail(errno, kCloseOffset, -1, temp_path);
  if (rename(temp_path.c_str(), file_name.c_str()) != 0) Fail(errno, kRenameOffset, -1, temp_path);
}

}  // namespace forms
