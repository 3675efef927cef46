// quarvel-inbox: the service the web page sends to, and the group's way to read
// what arrived. Reading is only ever local.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "inbox/inbox.h"
#include "inbox/server.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "shell/command_line.h"

namespace {

// The usage text goes to stderr from Usage and to stdout, ahead of kHelp, for --help.
constexpr const char* kUsage =
    "usage: quarvel-inbox serve --db PATH [--listen ADDRESS:PORT] [--origin URL] [--rate SECONDS] [--burst N]\n"
    "                           [--forwarded-for] [--max-body BYTES]\n"
    "       quarvel-inbox list --db PATH\n"
    "       quarvel-inbox show --db PATH ID\n"
    "       quarvel-inbox export --db PATH ID DIR\n"
    "       quarvel-inbox stats --db PATH\n"
    "       quarvel-inbox --help | --version\n";

constexpr const char* kHelp =
    "The headquarters' inbox of the Quarvel application center.\n"
    "\n"
    "  serve   receive applications from the web page over HTTP: POST multipart/form-data\n"
    "          to /applications with a \"handle\" field and one \"form\" file per position\n"
    "          (file name CODER.ANS ...); the answer is the receipt number\n"
    "  list    every application: receipt, time (UTC), channel, handle, positions\n"
    "  show    the forms of one application, drawn in this terminal\n"
    "  export  one application's .ANS files and HANDLE.zip into DIR\n"
    "  stats   how many applications and forms, per position and channel\n"
    "\n"
    "--db defaults to $QUARVEL_INBOX_DB. Exit status: 0 done, 1 failed, 2 usage.\n";

// Prints the reason when one is given, then the usage, and returns the usage exit status so main
// can return the call directly.
int Usage(const char* why) {
  if (why) std::fprintf(stderr, "quarvel-inbox: %s\n", why);
  std::fputs(kUsage, stderr);
  return command_line::kUsageStatus;
}

// Formats seconds since 1970 as UTC "YYYY-MM-DD HH:MM:SS": 0 gives "1970-01-01 00:00:00", and the
// 19 characters fit the 32-byte buffer.
std::string Time(int64_t t) {
  char text[32];
  time_t tt = static_cast<time_t>(t);
  tm utc{};
  gmtime_r(&tt, &utc);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// Writes bytes to dir/name through a temporary name; never follows a link at name.
bool WriteInto(const std::string& dir, const std::string& name, const std::string& bytes) {
  // The temporary name starts with a dot and lies in the same directory, so the rename stays on
  // one filesystem and replaces dir/name in one step; a link at name is itself replaced, not
  // written through.
  std::string temp = dir + "/." + name + ".XXXXXX";
  // mkstemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the name.
  std::vector<char> path(temp.begin(), temp.end());
  path.push_back('\0');
  int fd = mkstemp(path.data());
  if (fd < 0) return false;
  // fchmod gives the new file ordinary read permission for others; fsync runs before the rename so
  // the final name never points at unwritten bytes.
  bool ok = fchmod(fd, 0644) == 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            fsync(fd) == 0;
  // The descriptor is closed even after a failed step, and a failed close also counts as failure.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(path.data(), (dir + "/" + name).c_str()) == 0;
  // On any failure the temporary file is removed and whatever was at dir/name stays as it was.
  if (!ok) unlink(path.data());
  return ok;
}

// Only the six names of kFormNames pass, so a stored form name cannot name any other path.
bool KnownName(const std::string& name) {
  for (std::string_view n : inbox::kFormNames)
    if (n == name) return true;
  return false;
}

// Writes each form as its own file, then one archive holding them all; the first failure ends with
// status 1 and leaves the files already written in place.
int Export(const inbox::Application& a, const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "quarvel-inbox: %s is not a directory\n", dir.c_str());
    return 1;
  }
  // Every name that reaches a path is one of the six, or the stem made from the handle
  // the way the page does, which keeps only letters, digits and _ . - and no leading dot.
  for (const inbox::Form& f : a.forms) {
    if (!KnownName(f.name)) {
      std::fprintf(stderr, "quarvel-inbox: application %lld holds an unknown form name\n",
                   static_cast<long long>(a.id));
      return 1;
    }
    if (!WriteInto(dir, f.name, f.bytes)) {
      std::fprintf(stderr, "quarvel-inbox: %s/%s: %s\n", dir.c_str(), f.name.c_str(), std::strerror(errno));
      return 1;
    }
    std::printf("%s/%s\n", dir.c_str(), f.name.c_str());
  }
  std::string zip_name = inbox::ZipStem(a.handle) + ".zip", zip_path = dir + "/" + zip_name;
  int error = 0;
  // ZIP_TRUNCATE makes an existing archive of that name start out empty instead of being added to.
  zip_t* zip = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  bool ok = zip != nullptr;
  for (size_t i = 0; ok && i < a.forms.size(); ++i) {
    const inbox::Form& f = a.forms[i];
    // With freep 0 libzip does not own the bytes and reads them from a.forms only when the archive
    // is written at zip_close, so the forms must stay alive until then.
    zip_source_t* source = zip_source_buffer(zip, f.bytes.data(), f.bytes.size(), 0);
    zip_int64_t index = source ? zip_file_add(zip, f.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // A source that was never added still belongs to the caller and is freed here.
      zip_source_free(source);
      ok = false;
      break;
    }
    // Each entry is deflated at level 9 and dated with the application's time, not the time of the
    // export.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), static_cast<time_t>(a.time), 0);
  }
  // libzip writes the archive beside its name and renames it on close.
  if (zip && (!ok || zip_close(zip) != 0)) {
    // zip_close frees the archive only when it succeeds; after a failed close, or any earlier
    // failure, zip_discard frees it without writing. The library's message is printed only when
    // close itself failed.
    if (ok) std::fprintf(stderr, "quarvel-inbox: %s: %s\n", zip_path.c_str(), zip_strerror(zip));
    zip_discard(zip);
    ok = false;
  }
  if (!ok) {
    std::fprintf(stderr, "quarvel-inbox: %s could not be written\n", zip_path.c_str());
    return 1;
  }
  std::printf("%s\n", zip_path.c_str());
  return 0;
}

// The forms in 24-bit colour from the standard VGA palette, glyphs as UTF-8: as the
// program's terminal front end shows them.
void Show(const inbox::Application& a) {
  // The palette holds 6-bit DAC values, three per colour; each is scaled to 0..255, so 63 gives
  // 255 and 42 gives 42*255/63 = 170.
  const uint8_t* dac = pc::StandardPalette();
  auto colour = [&](std::string& out, int pc_colour, bool background) {
    // kAttributePalette maps each of the 16 attribute colours to its palette entry, three bytes
    // apart.
    const uint8_t* e = dac + pc::kAttributePalette[pc_colour] * 3;
    out += background ? "48;2;" : "38;2;";
    for (int i = 0; i < 3; ++i) {
      out += std::to_string((e[i] & 63) * 255 / 63);
      out += i < 2 ? ';' : 'm';
    }
  };
  std::printf("Application %lld, %s UTC, %s, handle %s\n", static_cast<long long>(a.id), Time(a.time).c_str(),
              a.channel.c_str(), a.handle.c_str());
  for (const inbox::Form& f : a.forms) {
    std::printf("\n%s\n", f.name.c_str());
    std::vector<uint8_t> cells = inbox::FormCells(f.bytes);
    std::string out;
    // A form is 18 rows of 80 cells, each two bytes (character, then attribute): 2,880 bytes from
    // FormCells.
    for (size_t row = 0; row < 18; ++row) {
      // Reset for every row because each row ends with a reset sequence; within a row colour
      // sequences are written only when the attribute changes.
      int shown = -1;
      for (size_t col = 0; col < 80; ++col) {
        uint8_t ch = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
        if (attr != shown) {
          out += "\x1B[";
          colour(out, attr & 0x0F, false);
          out += "\x1B[";
          // Only three bits choose the background, so the attribute's top bit has no effect on the
          // colour shown.
          colour(out, (attr >> 4) & 7, true);
          shown = attr;
        }
        cp437::AppendUtf8(out, cp437::ToUnicode(ch));
      }
      out += "\x1B[0m\n";
    }
    std::fputs(out.c_str(), stdout);
  }
}

// Accepts only a whole decimal number above zero; empty text, trailing characters, overflow, zero
// or a negative give false and leave id untouched.
bool ParseId(const std::string& text, int64_t& id) {
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno || n <= 0) return false;
  id = n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --help and --version count only as the sole argument; anywhere else they reach the option loop
  // and are refused as unknown.
  if (args.size() == 1 && args[0] == "--help") {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("quarvel-inbox %s\n", command_line::Version());
    return 0;
  }
  if (args.empty()) return Usage(nullptr);
  std::string command = args[0];
  inbox::ServeOptions serve;
  // The environment gives the default; a --db anywhere after the command replaces it.
  if (const char* db = std::getenv("QUARVEL_INBOX_DB")) serve.db_path = db;
  std::vector<std::string> operands;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool has_value = i + 1 < args.size();
    // args[i + 1] is read only after has_value has been checked, by the order of &&; the whole
    // value must be a number, and not negative.
    auto number = [&](double& out) {
      char* end = nullptr;
      out = std::strtod(args[i + 1].c_str(), &end);
      return *end == '\0' && out >= 0;
    };
    double n = 0;
    if (a == "--db" && has_value) {
      serve.db_path = args[++i];
    } else if (command == "serve" && a == "--listen" && has_value) {
      serve.listen = args[++i];
    } else if (command == "serve" && a == "--origin" && has_value) {
      serve.origin = args[++i];
    } else if (command == "serve" && a == "--rate" && has_value && number(n)) {
      serve.refill_seconds = n;
      ++i;
    } else if (command == "serve" && a == "--burst" && has_value && number(n) && n >= 1) {
      // The cast drops any fraction: --burst 2.5 gives 2.
      serve.burst = static_cast<unsigned>(n);
      ++i;
    } else if (command == "serve" && a == "--max-body" && has_value && number(n) && n >= 1) {
      serve.max_body = static_cast<size_t>(n);
      ++i;
    } else if (command == "serve" && a == "--forwarded-for") {
      serve.forwarded_for = true;
    } else if (a.starts_with("-")) {
      return Usage(("unknown option or missing value: " + a).c_str());
    } else {
      operands.push_back(a);
    }
  }
  // Checked before the command name, so an unknown command with no database reports the missing
  // database.
  if (serve.db_path.empty()) return Usage("no database: give --db PATH");
  // show takes ID, export takes ID and DIR, and every other command takes no operands.
  size_t want = command == "show" ? 1 : command == "export" ? 2 : 0;
  if (command != "serve" && command != "list" && command != "show" && command != "export" && command != "stats")
    return Usage(("unknown command: " + command).c_str());
  if (operands.size() != want) return Usage("wrong number of arguments");
  if (command == "serve") return inbox::Serve(serve);

  // Reading never makes a database: a mistyped path is an error, not an empty inbox.
  if (struct stat file; stat(serve.db_path.c_str(), &file) != 0) {
    std::fprintf(stderr, "quarvel-inbox: %s: %s\n", serve.db_path.c_str(), std::strerror(errno));
    return 1;
  }
  std::string error;
  auto db = inbox::Database::Open(serve.db_path, error);
  if (!db) {
    std::fprintf(stderr, "quarvel-inbox: %s\n", error.c_str());
    return 1;
  }
  // One line per application: receipt, UTC time, channel, handle padded to 30 columns and the
  // stored form names.
  if (command == "list") {
    for (const inbox::Application& a : db->List()) {
      std::string positions;
      for (const inbox::Form& f : a.forms) positions += (positions.empty() ? "" : " ") + f.name;
      std::printf("%6lld  %s  %-6s  %-30s  %s\n", static_cast<long long>(a.id), Time(a.time).c_str(), a.channel.c_str(),
                  a.handle.c_str(), positions.c_str());
    }
    return 0;
  }
  if (command == "stats") {
    inbox::Stats st = db->Count();
    std::printf("applications %lld\nforms %lld\n", static_cast<long long>(st.applications),
                static_cast<long long>(st.forms));
    // The first and last times are printed only when at least one application exists.
    if (st.applications)
      std::printf("from %s UTC\nto %s UTC\n", Time(st.first_time).c_str(), Time(st.last_time).c_str());
    for (size_t i = 0; i < st.per_position.size(); ++i)
      std::printf("%-12s %lld\n", std::string(inbox::kFormNames[i]).c_str(),
                  static_cast<long long>(st.per_position[i]));
    for (const auto& [channel, count] : st.per_channel)
      std::printf("channel %-8s %lld\n", channel.c_str(), static_cast<long long>(count));
    return 0;
  }
  int64_t id = 0;
  // A malformed ID is a usage error, while a well-formed ID with no application fails with status
  // 1.
  if (!ParseId(operands[0], id)) return Usage("ID is a receipt number");
  std::optional<inbox::Application> a = db->Get(id);
  if (!a) {
    std::fprintf(stderr, "quarvel-inbox: no application %lld\n", static_cast<long long>(id));
    return 1;
  }
  if (command == "show") {
    Show(*a);
    return 0;
  }
  return Export(*a, operands[1]);
}
