// The applications in SQLite: WAL, so readers never stop a writer. Each application
// is its own transaction; the log is synced once after a batch of them, so a receipt
// is given only for what survives a crash or a power cut, and many senders at once
// share one sync.
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "inbox/inbox.h"

namespace inbox {

namespace {

constexpr const char* kSchema = R"(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS applications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  channel TEXT NOT NULL,
  handle TEXT NOT NULL,
  positions TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS forms (
  application INTEGER NOT NULL REFERENCES applications(id),
  name TEXT NOT NULL,
  bytes BLOB NOT NULL,
  PRIMARY KEY (application, name)
);
)";
// Door sessions and the server may write at the same moment; one waits for the other.
constexpr int kBusyMilliseconds = 10000;

// One prepared statement, finalized however the caller leaves.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Bind(int i, std::string_view text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int i, std::string_view bytes) {
    sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  int64_t Int(int i) const { return sqlite3_column_int64(stmt_, i); }
  std::string Text(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : "";
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

Receipt Failed(sqlite3* db, int code) {
  Receipt r;
  // A write that found no room shows as SQLITE_FULL or, past a file size limit or a
  // quota, as a failed write.
  bool full = (code & 0xFF) == SQLITE_FULL || code == SQLITE_IOERR_WRITE;
  r.failure = full ? Receipt::Failure::kDiskFull : Receipt::Failure::kStorage;
  r.error = std::string(full ? "the disk is full: " : "storage failed: ") + sqlite3_errmsg(db);
  return r;
}

// The positions of an application as one short line: "coder hq".
std::string Positions(const Application& application) {
  std::string out;
  for (std::string_view name : kFormNames)
    for (const Form& form : application.forms)
      if (form.name == name) {
        if (!out.empty()) out += ' ';
        for (char c : name.substr(0, name.find('.'))) out += static_cast<char>(c - 'A' + 'a');
      }
  return out;
}

Application Row(const Statement& s) {
  Application a;
  a.id = s.Int(0);
  a.time = s.Int(1);
  a.channel = s.Text(2);
  a.handle = s.Text(3);
  return a;
}

}  // namespace

std::unique_ptr<Database> Database::Open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    sqlite3_extended_result_codes(db, 1);
    rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  }
  // Durability rests on the log being synced after each batch: no WAL, no inbox.
  if (rc == SQLITE_OK) {
    sqlite3_stmt* mode = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr);
    bool wal = sqlite3_step(mode) == SQLITE_ROW &&
               std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0))) == "wal";
    sqlite3_finalize(mode);
    if (!wal) {
      error = path + ": the file system does not allow a write-ahead log";
      sqlite3_close(db);
      return nullptr;
    }
  }
  if (rc != SQLITE_OK) {
    error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() { sqlite3_close(db_); }

Receipt Database::Commit(Application application, bool checked) {
  if (std::string why = checked ? "" : CheckApplication(application); !why.empty())
    return Receipt{.failure = Receipt::Failure::kRefused, .error = why};
  if (application.time == 0) application.time = static_cast<int64_t>(std::time(nullptr));
  // IMMEDIATE takes the write lock now, so a busy database is waited for here
  // rather than failing halfway through.
  if (int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK) return Failed(db_, rc);
  auto rollback = [&](int rc) {
    Receipt r = Failed(db_, rc);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return r;
  };
  Statement insert(db_, "INSERT INTO applications (time, channel, handle, positions) VALUES (?, ?, ?, ?)");
  insert.Bind(1, application.time);
  insert.Bind(2, application.channel);
  insert.Bind(3, application.handle);
  insert.Bind(4, Positions(application));
  if (int rc = insert.Step(); rc != SQLITE_DONE) return rollback(rc);
  int64_t id = sqlite3_last_insert_rowid(db_);
  Statement form(db_, "INSERT INTO forms (application, name, bytes) VALUES (?, ?, ?)");
  for (const Form& f : application.forms) {
    sqlite3_reset(form.get());
    form.Bind(1, id);
    form.Bind(2, f.name);
    form.BindBlob(3, f.bytes);
    if (int rc = form.Step(); rc != SQLITE_DONE) return rollback(rc);
  }
  if (int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK) return rollback(rc);
  Receipt done;
  done.id = id;
  return done;
}

std::vector<Receipt> Database::AddAll(std::vector<Application> applications, bool checked) {
  std::vector<Receipt> receipts;
  bool committed = false;
  for (Application& a : applications) {
    receipts.push_back(Commit(std::move(a), checked));
    committed |= static_cast<bool>(receipts.back());
  }
  if (!committed) return receipts;
  // NORMAL leaves the log unsynced after a commit (a checkpoint syncs it before
  // copying); this sync makes every commit above durable at once.
  std::string log = std::string(sqlite3_db_filename(db_, "main")) + "-wal";
  int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && fdatasync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced)
    for (Receipt& r : receipts)
      if (r) r = Receipt{.id = 0, .failure = Receipt::Failure::kStorage, .error = "the log could not be synced"};
  return receipts;
}

Receipt Database::Add(Application application) {
  std::vector<Application> one;
  one.push_back(std::move(application));
  return AddAll(std::move(one)).front();
}

std::vector<Application> Database::List() {
  std::vector<Application> out;
  Statement s(db_, "SELECT id, time, channel, handle, positions FROM applications ORDER BY id");
  while (s.Step() == SQLITE_ROW) {
    out.push_back(Row(s));
    // The positions line names the forms: "coder" for CODER.ANS.
    std::string positions = s.Text(4) + ' ', name;
    for (char c : positions) {
      if (c != ' ') {
        name += static_cast<char>(c - 'a' + 'A');
      } else if (!name.empty()) {
        out.back().forms.push_back(Form{.name = name + ".ANS", .bytes = {}});
        name.clear();
      }
    }
  }
  return out;
}

std::optional<Application> Database::Get(int64_t id) {
  Statement s(db_, "SELECT id, time, channel, handle FROM applications WHERE id = ?");
  s.Bind(1, id);
  if (s.Step() != SQLITE_ROW) return std::nullopt;
  Application a = Row(s);
  Statement f(db_, "SELECT name, bytes FROM forms WHERE application = ?");
  f.Bind(1, id);
  while (f.Step() == SQLITE_ROW) a.forms.push_back(Form{.name = f.Text(0), .bytes = f.Text(1)});
  // In position order, as the names list them; a name the store never takes (a file
  // changed by other hands) last, so readers see it and refuse it.
  auto rank = [](const Form& form) {
    return std::find(kFormNames.begin(), kFormNames.end(), form.name) - kFormNames.begin();
  };
  std::stable_sort(a.forms.begin(), a.forms.end(), [&](const Form& x, const Form& y) { return rank(x) < rank(y); });
  return a;
}

Stats Database::Count() {
  Stats st;
  Statement a(db_, "SELECT count(*), coalesce(min(time), 0), coalesce(max(time), 0) FROM applications");
  if (a.Step() == SQLITE_ROW) {
    st.applications = a.Int(0);
    st.first_time = a.Int(1);
    st.last_time = a.Int(2);
  }
  Statement f(db_, "SELECT name, count(*) FROM forms GROUP BY name");
  while (f.Step() == SQLITE_ROW) {
    st.forms += f.Int(1);
    for (size_t i = 0; i < kFormNames.size(); ++i)
      if (f.Text(0) == kFormNames[i]) st.per_position[i] = f.Int(1);
  }
  Statement c(db_, "SELECT channel, count(*) FROM applications GROUP BY channel ORDER BY channel");
  while (c.Step() == SQLITE_ROW) st.per_channel.emplace_back(c.Text(0), c.Int(1));
  return st;
}

Receipt Store(const std::string& db_path, Application application) {
  std::string error;
  std::unique_ptr<Database> db = Database::Open(db_path, error);
  if (!db) return Receipt{.failure = Receipt::Failure::kStorage, .error = error};
  return db->Add(std::move(application));
}

}  // namespace inbox
