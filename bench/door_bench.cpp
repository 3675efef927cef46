// The figures of the program online: bytes a caller receives per fade frame and for
// a whole session, memory and idle CPU per session, and how many callers at once
// still have every key answered within 100 ms. Sessions are quarvel-apply doors on
// socket pairs, as a BBS or the socket unit hands them a connection.
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "frontends/door/door.h"
#include "frontends/terminal/profile.h"
#include "frontends/terminal/render.h"
#include "platform/pc.h"
#include "screens/screens.h"
#include "tests/door_caller.h"

namespace {

using namespace doortest;

// Converts a steady-clock duration to fractional milliseconds, so an answer under a millisecond
// keeps its fraction.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The 64 frames of a fade out and the 63 of a fade in, as a caller's client gets them.
void PrintFadeBytes() {
  std::printf("bytes per fade frame to a caller (16-colour repaints)\n");
  for (auto [name, image] : {std::pair{"title", &screens::TitleScreen}, {"main menu", &screens::MainMenuScreen}}) {
    std::array<uint8_t, pc::kScreenBytes> cells{};
    // The 6 bytes skipped are the stored image's header of columns, rows and cell bytes, so only
    // the character and attribute cells are copied.
    std::memcpy(cells.data(), image->bytes + 6, cells.size());
    std::array<uint8_t, pc::kDacBytes> dac{};
    std::memcpy(dac.data(), pc::StandardPalette(), dac.size());
    // The renderer is built from the profile door sessions use, so the counts are the bytes a
    // caller's client would get.
    const terminal::Profile& profile = door::CallerProfile();
    terminal::Renderer r(*profile.colours, profile, *profile.glyphs);
    // The first call gives the full paint of the screen; each later call renders the cells with
    // the DAC as it then stands and returns the size of that frame's output.
    auto frame = [&] {
      std::string out;
      r.Render({cells.data(), dac.data(), 0, 0, 0x2000}, out);
      return out.size();
    };
    size_t full = frame(), total = 0, most = 0, sent = 0;
    // Steps 0 to 63 lower every DAC byte by one, floored at zero; steps 64 to 126 raise each byte
    // by one while it is below its standard value. A byte of 20 reaches 0 at step 19 and is back
    // at 20 by step 83.
    for (int step = 0; step < 127; ++step) {
      for (int i = 0; i < pc::kDacBytes; ++i) {
        uint8_t& v = dac[static_cast<size_t>(i)];
        if (step < 64)
          v = v ? v - 1 : 0;
        else if (v < pc::StandardPalette()[i])
          ++v;
      }
      size_t n = frame();
      total += n;
      most = std::max(most, n);
      // Counts only the frames that produced at least one byte.
      sent += n > 0;
    }
    // The mean divides by all 127 frames, including those that sent nothing.
    std::printf("  %-10s full paint %6zu; fade: %zu of 127 frames send anything, mean %zu, max %zu\n", name, full, sent,
                total / 127, most);
  }
}

struct Door {
  pid_t pid = -1;
  std::unique_ptr<Caller> caller;
};

// The door gets one end of a Unix socket pair as its connection, with a drop file named per node
// so doors started in the same directory each read their own.
Door StartDoor(const std::string& dir, int node) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {};
  std::string drop = dir + "/DOOR32.SYS." + std::to_string(node);
  std::ofstream(drop) << Door32(2, sv[1], "bench", 60);
  Door d;
  d.pid = Spawn({QUARVEL_APPLY_BINARY, "--door", drop, "--inbox", dir}, sv[1]);
  // The parent closes its copy of the door's end, so the child holds it alone and the door's exit
  // reaches the caller's side as end of file.
  close(sv[1]);
  d.caller = std::make_unique<Caller>(sv[0], true);
  return d;
}

// Brings every caller to the main menu; false when one does not get there in time.
bool ToMainMenu(std::vector<Door>& doors, double seconds) {
  std::vector<Caller*> callers;
  for (auto& d : doors) {
    // The steps are replaced and step_ set back to 0, so a caller that already ran starts again
    // from its first step.
    d.caller->steps = {{"Hit a key", " "}, {"APPLY 4  THa qUaRvEl CrEW", ""}};
    d.caller->step_ = 0;
    callers.push_back(d.caller.get());
  }
  auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < give_up) {
    bool all = true;
    for (Caller* c : callers) {
      pollfd p{c->fd(), POLLIN, 0};
      // Each caller is waited on for at most 1 ms, so one pass over many callers stays short.
      poll(&p, 1, 1);
      c->Read();
      // Advance runs before the &&, so every caller keeps being read and advanced even after an
      // earlier one in the pass is not yet done.
      all = c->Advance() && all;
    }
    // Success needs every caller to be done in the same pass.
    if (all) {
      sleep(2);  // the menu's fade-in is over
      // Drains what the menu sent, so SlowestAnswer's byte counts start from a quiet connection.
      for (Caller* c : callers) c->Read();
      return true;
    }
  }
  return false;
}

void Stop(std::vector<Door>& doors) {
  // Every caller hangs up before any exit is awaited, so the doors wind down together rather than
  // one after another.
  for (auto& d : doors) d.caller->Hang();
  for (auto& d : doors) WaitExit(d.pid, 5);
  doors.clear();
}

// Returns the number after the first line beginning with key (atol skips the spaces before it), or
// -1 when the file cannot be read or has no such line.
long Field(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name in parentheses may itself hold spaces or ')', so fields are counted from
  // after the last ')'; the +2 skips ") " and leaves field 3 first.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  // Fields 14 and 15 are user and system time in clock ticks, turned into seconds by the tick
  // rate: with 100 ticks a second, 30 + 20 ticks give 0.5 s.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Every caller presses Down at once, five times; the slowest answer in ms (the first
// bytes back), or -1 when a caller got nothing within a second.
double SlowestAnswer(std::vector<Door>& doors) {
  double slowest = 0;
  for (int round = 0; round < 5; ++round) {
    // Pending output is drained first and each caller's byte count noted, so only bytes that
    // arrive after this key count as its answer.
    for (auto& d : doors) d.caller->Read();
    std::vector<size_t> before;
    std::vector<double> answered(doors.size(), -1);
    for (auto& d : doors) before.push_back(d.caller->raw().size());
    auto start = Clock::now();
    for (auto& d : doors) d.caller->Send(kDown);
    size_t left = doors.size();
    // Polls all callers with a 10 ms timeout until each has answered or a second has passed since
    // the keys went out.
    while (left > 0 && Clock::now() - start < std::chrono::seconds(1)) {
      std::vector<pollfd> fds;
      for (auto& d : doors) fds.push_back({d.caller->fd(), POLLIN, 0});
      poll(fds.data(), fds.size(), 10);
      for (size_t i = 0; i < doors.size(); ++i) {
        if (answered[i] >= 0) continue;
        doors[i].caller->Read();
        if (doors[i].caller->raw().size() > before[i]) {
          answered[i] = Ms(Clock::now() - start);
          --left;
        }
      }
    }
    // An unanswered caller sets 1e9, which no later max can lower, so a miss in any round makes
    // the result -1.
    for (double a : answered) slowest = a < 0 ? 1e9 : std::max(slowest, a);
    // The 200 ms pause lets every door finish its answer before the next round reads and counts
    // again.
    usleep(200000);
  }
  return slowest >= 1e9 ? -1 : slowest;
}

void PrintSessions(const std::string& dir) {
  // A whole session: the title, the main menu, a form filled and saved, and out.
  {
    Door d = StartDoor(dir, 0);
    d.caller->steps = FillAndSave(1, "Bench Mark");
    bool done = RunCallers({d.caller.get()}, 60);
    WaitExit(d.pid);
    std::printf("bytes a caller receives for a whole session (coder form, saved): %zu%s\n", d.caller->raw().size(),
                done ? "" : " (the session did not go as expected)");
  }
  constexpr int kSessions = 10;
  std::vector<Door> doors;
  // Nodes 1 to 10 give each of the ten doors its own drop file; node 0 was the single session
  // above.
  for (int i = 0; i < kSessions; ++i) doors.push_back(StartDoor(dir, i + 1));
  if (!ToMainMenu(doors, 60)) {
    std::printf("  the sessions did not reach the main menu\n");
    Stop(doors);
    return;
  }
  long pss = 0, private_kb = 0;
  for (auto& d : doors) {
    std::string smaps = "/proc/" + std::to_string(d.pid) + "/smaps_rollup";
    pss += Field(smaps, "Pss:");
    // PSS divides shared pages among the processes that map them; the private figure adds clean
    // and dirty pages mapped by this process alone.
    private_kb += Field(smaps, "Private_Clean:") + Field(smaps, "Private_Dirty:");
  }
  std::printf("memory per session at the main menu, %d sessions (goal: PSS <= 4096 kB): PSS %ld kB, private %ld kB\n",
              kSessions, pss / kSessions, private_kb / kSessions);
  double cpu_before = 0, cpu_after = 0;
  for (auto& d : doors) cpu_before += CpuSeconds(d.pid);
  sleep(5);
  for (auto& d : doors) cpu_after += CpuSeconds(d.pid);
  std::printf("CPU per idle caller at the main menu over 5 s (goal: none): %.2f ms/s\n",
              (cpu_after - cpu_before) * 1000 / kSessions / 5);
  Stop(doors);

  std::printf("callers at once, every one pressing Down together (goal: every key answered within 100 ms)\n");
  int most = 0;
  constexpr int kTried[] = {1, 10, 25, 50, 100, 150, 200};
  for (int n : kTried) {
    // Stop emptied doors, so each size starts n fresh doors, on nodes 1 to n again, their drop
    // files written anew.
    for (int i = 0; i < n; ++i) doors.push_back(StartDoor(dir, i + 1));
    bool ready = ToMainMenu(doors, 120);
    double slowest = ready ? SlowestAnswer(doors) : -1;
    Stop(doors);
    std::printf("  %4d callers: slowest answer %s\n", n,
                slowest < 0 ? "none within 1 s" : (std::to_string(static_cast<int>(slowest + 0.5)) + " ms").c_str());
    // The ladder ends at the first size that misses a key or passes 100 ms; most keeps the last
    // size that stayed within it.
    if (slowest < 0 || slowest > 100) break;
    most = n;
  }
  std::printf("  most callers served with every key within 100 ms: %s%d\n",
              most == kTried[std::size(kTried) - 1] ? "at least " : "", most);
}

}  // namespace

int main() {
  PrintFadeBytes();
  // mkdtemp replaces the XXXXXX in place, so dir then names the directory it created.
  char dir[] = "/tmp/quarvel-door-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  PrintSessions(dir);
  fs::remove_all(dir);
  return 0;
}
