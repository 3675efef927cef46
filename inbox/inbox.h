#pragma once
// The headquarters' inbox: applications checked, then kept in one SQLite database,
// whichever way they came (the web page, a door session). Nothing of the program
// includes this; the door and quarvel-inbox call it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace inbox {

// The six form files, one per position, in position order.
inline constexpr std::array<std::string_view, 6> kFormNames = {"CODER.ANS",   "WRITER.ANS",   "ARTIST.ANS",
                                                               "COURIER.ANS", "DISTSITE.ANS", "HQ.ANS"};
inline constexpr size_t kMaxHandleChars = 30;  // the Alias field's width
inline constexpr size_t kMaxChannelChars = 16;
// A form of the program is 1,440 cells and their colour sequences: well under this.
inline constexpr size_t kMaxFormBytes = 32 * 1024;

struct Form {
  std::string name;   // one of kFormNames
  std::string bytes;  // the file exactly as saved
};

struct Application {
  int64_t id = 0;           // given by the database
  int64_t time = 0;         // seconds since 1970; 0 on Add means now
  std::string channel;      // how it came: "web", "door", ...: lower-case letters and digits
  std::string handle;       // UTF-8, 1 to kMaxHandleChars characters of code page 437 glyphs
  std::vector<Form> forms;  // 1 to 6, each position at most once
};

// Each returns "" when the input is fine, otherwise one short line saying why not.
std::string CheckForm(std::string_view bytes);
std::string CheckHandle(std::string_view handle);
std::string CheckApplication(const Application& application);

// The name the web page gives its zip for this handle, without ".zip": letters with
// accents as their plain letter, letters, digits and _ . - kept, blanks joined into one
// _, anything else _, no leading dot; never empty, never a path.
std::string ZipStem(const std::string& handle);

// The 1,440 cells (character, attribute) of a form that passes CheckForm.
std::vector<uint8_t> FormCells(std::string_view bytes);

// The outcome of storing: the receipt number once the transaction has committed.
struct Receipt {
  int64_t id = 0;
  enum class Failure { kNone, kRefused, kStorage, kDiskFull } failure = Failure::kNone;
  std::string error;
  explicit operator bool() const { return failure == Failure::kNone; }
};

struct Stats {
  int64_t applications = 0, forms = 0, first_time = 0, last_time = 0;
  std::array<int64_t, kFormNames.size()> per_position{};
  std::vector<std::pair<std::string, int64_t>> per_channel;
};

class Database {
 public:
  // Opens (creating if need be) the database at path in WAL mode; null with error set
  // when it cannot.
  static std::unique_ptr<Database> Open(const std::string& path, std::string& error);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Checks the application and stores it in one transaction, synced to the disk before
  // it returns. Not for two threads at once on one Database; separate Databases (and
  // processes) may share the file.
  Receipt Add(Application application);
  // The same for many: each its own transaction, one sync for all. checked: each has
  // passed CheckApplication already.
  std::vector<Receipt> AddAll(std::vector<Application> applications, bool checked = false);
  // Every application, oldest first, without the form bytes.
  std::vector<Application> List();
  std::optional<Application> Get(int64_t id);
  Stats Count();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  Receipt Commit(Application application, bool checked);  // not yet synced
  sqlite3* db_;
};

// Opens the database at db_path, stores one application, closes it: for callers that
// store once, like a door session.
Receipt Store(const std::string& db_path, Application application);

}  // namespace inbox
