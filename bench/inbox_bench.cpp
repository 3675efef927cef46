// quarvel-inbox serve under load and faults, on 127.0.0.1:
//   load:   50 senders at once, 2,000 applications: latency p50/p99, none lost, each
//           acknowledged one present and byte-exact (goal: p99 under 50 ms);
//   kill:   the server killed with SIGKILL in the middle of the same load, restarted:
//           every acknowledged application present, none half-stored;
//   full:   the disk full (a file size limit) during sends: 5xx, nothing half-stored,
//           the service still answering.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "forms/ansi_writer.h"
#include "inbox/inbox.h"

namespace {

using Clock = std::chrono::steady_clock;
// Fifty sender threads share the 2,000 applications of the load and kill runs.
constexpr int kSenders = 50, kApplications = 2000;

struct Server {
  pid_t pid = -1;
  int port = 0;
};

// Starts quarvel-inbox serve on a free port; fsize limits the files it may write.
Server Start(const std::string& db, rlim_t fsize = RLIM_INFINITY) {
  // The child's standard output comes back through this pipe, and its first line is read for the
  // port the server listens on.
  int out[2];
  if (pipe(out) != 0) std::abort();
  Server s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(out[1], 1);
    // Its complaints (each refused send on the full disk) would drown the figures.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(out[0]);
    close(out[1]);
    // Soft and hard limits are both fsize, so the server cannot raise them; a write that would
    // grow a file past fsize bytes fails.
    rlimit limit{fsize, fsize};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Port 0 lets the kernel pick a free port, which the server reports on its first line of
    // output.
    execl(QUARVEL_INBOX_BINARY, "quarvel-inbox", "serve", "--db", db.c_str(), "--listen", "127.0.0.1:0", "--rate", "0",
          static_cast<char*>(nullptr));
    // If exec fails the child exits with 127; the pipe then closes with no line and the parent
    // reports that the server did not start.
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  size_t colon = line.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "inbox bench: the server did not start: %s\n", line.c_str());
    std::exit(1);
  }
  s.port = std::atoi(line.c_str() + colon + 1);
  return s;
}

void Stop(Server& s, int signal_number) {
  // Waiting reaps the child, so it has stopped writing the database before anything reads it.
  kill(s.pid, signal_number);
  waitpid(s.pid, nullptr, 0);
  s.pid = -1;
}

// A form of position p as the program would save it, with the handle in the Alias field.
std::string MakeForm(int p, const std::string& handle) {
  // Picks screen image 4 + p of the catalogue (image 4 for position 0, image 9 for position 5),
  // just past its 6-byte header.
  const uint8_t* image = assets::ScreenImages + (5 + p - 1) * assets::kScreenRecordBytes + assets::kScreenHeaderBytes;
  // Keeps cells 240 to 1679, rows 3 to 20 of an 80-column screen, two bytes per cell.
  std::vector<uint8_t> cells(image + 240 * 2, image + 1680 * 2);
  for (size_t i = 0; i < handle.size(); ++i) {
    // Character i of the handle goes at row 2, column 48 + i of the kept area, with attribute
    // 0x0B.
    size_t cell = (6 - 4) * 80 + 48 + i;
    cells[cell * 2] = static_cast<uint8_t>(handle[i]);
    cells[cell * 2 + 1] = 0x0B;
  }
  // The ANSI text of the area is what is posted as the form's bytes and what Verify compares
  // against.
  return forms::FormAreaAsAnsi(cells.data());
}

struct Sent {
  std::string handle;
  std::vector<inbox::Form> forms;
};

// The handle goes first as a plain field, then one file part per form with its name as the
// filename, and the closing boundary last; type receives the matching Content-Type.
std::string Body(const Sent& a, std::string& type) {
  const std::string boundary = "bEnChBoUnDaRy";
  type = "multipart/form-data; boundary=" + boundary;
  std::string body =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"handle\"\r\n\r\n" + a.handle + "\r\n";
  for (const inbox::Form& f : a.forms)
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"form\"; filename=\"" + f.name +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.bytes + "\r\n";
  return body + "--" + boundary + "--\r\n";
}

// One POST; the status (0 when the connection failed) and the body.
int Post(int port, const std::string& body, const std::string& type, std::string& answer) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return 0;
  }
  // Connection: close lets the read loop below treat everything up to end of file as the whole
  // response.
  std::string request = "POST /applications HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (size_t done = 0; done < request.size();) {
    // MSG_NOSIGNAL keeps a server that has gone from ending the bench with SIGPIPE; a short send
    // is continued and a failed one returns 0.
    ssize_t n = send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return 0;
    }
    done += static_cast<size_t>(n);
  }
  std::string response;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<size_t>(n));
  close(fd);
  // Anything not starting with an HTTP/1.1 status line counts as no answer, status 0.
  if (response.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
  size_t start = response.find("\r\n\r\n");
  answer = start == std::string::npos ? "" : response.substr(start + 4);
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  // atoi reads the status code right after "HTTP/1.1 ".
  return std::atoi(response.c_str() + 9);
}

std::vector<Sent> Applications(int count, const std::string& tag) {
  std::vector<Sent> all;
  for (int i = 0; i < count; ++i) {
    Sent a;
    a.handle = tag + std::to_string(i);
    // One to three positions, varying with i.
    for (int p = 0; p < 6; ++p)
      if (p == i % 6 || (i % 3 == 0 && p == (i + 2) % 6) || (i % 5 == 0 && p == (i + 4) % 6))
        a.forms.push_back({std::string(inbox::kFormNames[static_cast<size_t>(p)]), MakeForm(p, a.handle)});
    all.push_back(std::move(a));
  }
  return all;
}

struct Outcome {
  std::vector<double> latency_ms;
  // Maps the receipt the server returned back to the application sent, for Verify.
  std::map<int64_t, size_t> acknowledged;  // receipt -> application index
  int failed = 0;
  std::map<int, int> statuses;  // of the failures; 0: no answer
};

// kSenders threads share the applications; stop_after (acknowledged) calls on_mid once.
Outcome Load(int port, const std::vector<Sent>& apps, int stop_after = -1, const std::function<void()>& on_mid = {}) {
  Outcome out;
  std::mutex m;
  // Each thread takes the next index with one atomic increment, so every application is posted
  // once, whatever the thread timing.
  std::atomic<size_t> next{0};
  std::atomic<int> acked{0};
  std::once_flag mid;
  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders; ++t)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < apps.size();) {
        std::string type, answer;
        std::string body = Body(apps[i], type);
        Clock::time_point start = Clock::now();
        int status = Post(port, body, type, answer);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The lock guards out and is taken only after the post, so the sends themselves overlap.
        std::lock_guard<std::mutex> lock(m);
        if (status == 201) {
          out.latency_ms.push_back(ms);
          // The body of a 201 answer is read as the receipt number.
          out.acknowledged[std::stoll(answer)] = i;
          // acked starts at 0 and rises by one, so the default stop_after of -1 never matches;
          // on_mid runs while the lock is held, so no other result is recorded meanwhile.
          if (++acked == stop_after && on_mid) std::call_once(mid, on_mid);
        } else {
          ++out.failed;
          ++out.statuses[status];
        }
      }
    });
  for (std::thread& t : threads) t.join();
  return out;
}

// Sorts a copy and takes index floor(p × n), clamped to n − 1: with 2,000 samples p 0.99 picks
// index 1,980 and p 1.0 the largest; an empty set gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Every acknowledged application in the database, byte-exact; returns the number missing or wrong.
int Verify(const std::string& db_path, const std::vector<Sent>& apps, const Outcome& o) {
  std::string error;
  auto db = inbox::Database::Open(db_path, error);
  if (!db) {
    std::fprintf(stderr, "inbox bench: %s\n", error.c_str());
    // When the database cannot be opened, every acknowledged application counts as missing.
    return static_cast<int>(o.acknowledged.size());
  }
  int bad = 0;
  for (const auto& [id, index] : o.acknowledged) {
    auto a = db->Get(id);
    const Sent& s = apps[index];
    // A match needs the same handle, the same number of forms, and for each sent form a stored one
    // of that name with identical bytes, in any order.
    bool same = a && a->handle == s.handle && a->forms.size() == s.forms.size();
    for (size_t i = 0; same && i < s.forms.size(); ++i) {
      auto it = std::find_if(a->forms.begin(), a->forms.end(),
                             [&](const inbox::Form& f) { return f.name == s.forms[i].name; });
      same = it != a->forms.end() && it->bytes == s.forms[i].bytes;
    }
    bad += !same;
  }
  return bad;
}

// Applications whose stored forms differ from the positions their row names.
int HalfStored(const std::string& db_path) {
  std::string error;
  auto db = inbox::Database::Open(db_path, error);
  int half = 0;
  for (const inbox::Application& listed : db->List()) {
    auto a = db->Get(listed.id);
    // An application counts as half-stored when it cannot be read back, when its form count
    // differs from the listing's, or when it has no forms at all.
    half += !a || a->forms.size() != listed.forms.size() || a->forms.empty();
  }
  return half;
}

std::string Integrity(const std::string& db_path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    // SQLite's integrity check answers a single row "ok" when it finds no problem; otherwise the
    // first row describes one.
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  // sqlite3_close accepts a null handle, so this also runs when opening failed.
  sqlite3_close(db);
  return result;
}

}  // namespace

int main() {
  // With SIGPIPE ignored, writing to a closed socket returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  char dir_template[] = "/tmp/quarvel-inbox-bench-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  int status = 0;

  {  // Load.
    std::string db = dir + "/load.db";
    std::vector<Sent> apps = Applications(kApplications, "load-");
    Server s = Start(db);
    Clock::time_point start = Clock::now();
    Outcome o = Load(s.port, apps);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Stop(s, SIGTERM);
    int bad = Verify(db, apps, o);
    std::printf(
        "load: %d senders, %d applications in %.2f s (%.0f a second): %zu acknowledged, %d refused or failed, "
        "%d missing or different\n",
        kSenders, kApplications, seconds, kApplications / seconds, o.acknowledged.size(), o.failed, bad);
    std::printf("load: latency p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal: p99 under 50 ms)\n",
                Percentile(o.latency_ms, 0.5), Percentile(o.latency_ms, 0.99), Percentile(o.latency_ms, 1.0));
    // Any mismatch or any of the 2,000 not acknowledged fails the run.
    if (bad || o.acknowledged.size() != static_cast<size_t>(kApplications)) status = 1;
  }

  {  // SIGKILL in the middle of the load, then a restart.
    std::string db = dir + "/kill.db";
    std::vector<Sent> apps = Applications(kApplications, "kill-");
    Server s = Start(db);
    // The sender that records the 666th acknowledgement (2000 / 3) kills the server; posts after
    // that get status 0 and count as failed.
    Outcome o = Load(s.port, apps, kApplications / 3, [&] { kill(s.pid, SIGKILL); });
    waitpid(s.pid, nullptr, 0);
    Server again = Start(db);
    std::string type, answer;
    // A send to the restarted server on the same database must be acknowledged with 201.
    int after = Post(again.port, Body(apps[0], type), type, answer);
    Stop(again, SIGTERM);
    int bad = Verify(db, apps, o), half = HalfStored(db);
    std::string integrity = Integrity(db);
    std::printf(
        "kill: SIGKILL after %d acknowledged: %zu acknowledged in all, %d failed once it was gone; after the "
        "restart %d missing or different, %d half-stored, integrity %s, a new send answered %d\n",
        kApplications / 3, o.acknowledged.size(), o.failed, bad, half, integrity.c_str(), after);
    if (bad || half || integrity != "ok" || after != 201) status = 1;
  }

  {  // The disk full during sends.
    std::string db = dir + "/full.db";
    std::vector<Sent> apps = Applications(200, "full-");
    // Files the server writes are limited to 256 KiB, 262,144 bytes.
    Server s = Start(db, 256 * 1024);
    Outcome o = Load(s.port, apps);
    std::string type, answer;
    // An application with a handle and no forms, which the run expects to be answered 422.
    Sent none{"Zed", {}};
    int still = Post(s.port, Body(none, type), type, answer);
    Stop(s, SIGTERM);
    int bad = Verify(db, apps, o), half = HalfStored(db);
    std::string error;
    int64_t stored = inbox::Database::Open(db, error)->Count().applications;
    std::string refusals;
    bool all_5xx = true;
    for (const auto& [code, count] : o.statuses) {
      refusals += " " + std::to_string(count) + " x " + std::to_string(code);
      all_5xx = all_5xx && code >= 500 && code < 600;
    }
    std::printf(
        "full: 200 sends into 256 KiB: %zu acknowledged, refused:%s; %lld stored, %d missing or different, "
        "%d half-stored; then a bad request answered %d\n",
        o.acknowledged.size(), refusals.c_str(), static_cast<long long>(stored), bad, half, still);
    // Passes only if something was refused, every refusal was 5xx, the stored count equals the
    // acknowledged count, nothing is wrong or half-stored, and the formless send still got 422.
    if (bad || half || stored != static_cast<int64_t>(o.acknowledged.size()) || o.failed == 0 || !all_5xx ||
        still != 422)
      status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
