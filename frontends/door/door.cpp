#include "frontends/door/door.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

#include "frontends/door/telnet.h"
#include "frontends/terminal/keys.h"
#include "frontends/terminal/profile.h"
#include "frontends/terminal/render.h"
#include "platform/frontend.h"
#include "platform/pc.h"

namespace door {
namespace {

using terminal::PcKey;

// A BBS client: keys as xterm sends them, 16 colours with bold for the bright ones,
// code page 437, no palette or cursor commands, no mode switched, nothing asked.
constexpr terminal::Profile kCallerProfile{"caller",
                                           terminal::KeyDialect::kXterm,
                                           terminal::PaletteDialect::kNone,
                                           terminal::CursorDialect::kNone,
                                           terminal::BrightDialect::kBold,
                                           false,
                                           0,
                                           false,
                                           terminal::ColourMode::k16,
                                           terminal::Glyphs::kCp437};

// Keys typed ahead beyond this are dropped, as a full keyboard buffer would.
constexpr size_t kMaxQueuedKeys = 4096;
constexpr uint8_t kCtrlC = 3;
constexpr int kExitFlushMillis = 2000;
constexpr size_t kReadBytes = 4096;

struct State {
  bool open = false;
  Connection c;
  bool own_termios = false;
  termios saved{};
  std::optional<terminal::Renderer> renderer;
  std::optional<terminal::KeyDecoder> decoder;
  telnet::Reader telnet;
  std::deque<PcKey> keys;
  std::string frame;    // one rendered frame before telnet escaping
  std::string pending;  // bytes not yet taken by the connection
  bool dirty = false;
  bool too_small = false;
  bool hung_up = false;
  bool ending = false;
  pc::Clock clock;
  uint64_t last_input = 0;
  uint64_t stalled_since = 0;  // 0: output is moving
  Stats stats{};
};
State g;

uint64_t Micros() { return g.clock.Micros(); }

void Queue(std::string_view bytes) {
  if (g.c.telnet)
    telnet::AppendEscaped(bytes, g.pending);
  else
    g.pending += bytes;
}

// Writes what the connection takes now; with a timeout, waits up to it for the rest.
void Flush(int timeout_ms) {
  uint64_t give_up = pc::MonotonicNanos() + static_cast<uint64_t>(std::max(timeout_ms, 0)) * 1000000u;
  while (!g.pending.empty() && !g.hung_up) {
    ssize_t n = send(g.c.out_fd, g.pending.data(), g.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == ENOTSOCK) n = write(g.c.out_fd, g.pending.data(), g.pending.size());
    if (n > 0) {
      g.stats.bytes_written += static_cast<uint64_t>(n);
      g.pending.erase(0, static_cast<size_t>(n));
      g.stalled_since = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      g.hung_up = true;  // EPIPE and the like: the caller is gone
      g.pending.clear();
      return;
    }
    uint64_t now = pc::MonotonicNanos();
    if (g.stalled_since == 0) g.stalled_since = Micros() | 1;
    if (now >= give_up) return;
    pollfd p{g.c.out_fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>((give_up - now) / 1000000u) + 1);
  }
}

void Draw() {
  g.dirty = false;
  if (g.too_small || g.hung_up) return;
  g.frame.clear();
  g.renderer->Render(terminal::MachineScreen(), g.frame);
  if (!g.frame.empty()) ++g.stats.frames;
  Queue(g.frame);
  Flush(0);
}

// A client that reported a window smaller than the screen gets a notice instead of
// a picture that would scroll; the picture comes back once it is large enough.
void Redraw() {
  int columns = g.telnet.columns(), rows = g.telnet.rows();
  bool small = columns > 0 && rows > 0 && (columns < pc::kColumns || rows < pc::kRows);
  g.renderer->Invalidate();
  Queue(terminal::seq::kResetAttributes);
  Queue(terminal::seq::kClearScreen);
  g.too_small = small;
  if (small) {
    Queue("This program needs a window of at least 80x25 characters; this one has " + std::to_string(columns) + "x" +
          std::to_string(rows) + ".\r\nPlease make it larger.");
    Flush(0);
  } else {
    g.dirty = true;
  }
}

// The session is over for a reason the caller is told on the last line.
[[noreturn]] void EndWithNotice(std::string_view notice) {
  g.ending = true;
  Draw();
  Queue("\x1b[25;1H\x1b[0m\x1b[K");
  Queue(notice);
  pc::Terminate(kLimitStatus);
}

void ReadInput() {
  char buf[kReadBytes];
  ssize_t n = read(g.c.in_fd, buf, sizeof buf);
  if (n > 0) {
    g.last_input = Micros();
    std::string_view bytes(buf, static_cast<size_t>(n));
    std::string data;
    if (g.c.telnet) {
      g.telnet.Feed(bytes, data);
      bytes = data;
      if (g.telnet.TakeResized()) Redraw();
    }
    g.decoder->Feed(bytes, Micros());
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  g.ending = g.hung_up = true;  // end of input: the caller has gone
  pc::Terminate(128 + SIGHUP);
}

// While the too-small notice hides the screen, keys would act unseen: only Ctrl-C passes.
void QueueDecodedKeys() {
  auto& decoded = g.decoder->keys;
  while (!decoded.empty()) {
    PcKey k = decoded.front();
    decoded.pop_front();
    if (g.too_small && k.ch != kCtrlC) continue;
    if (g.keys.size() < kMaxQueuedKeys) g.keys.push_back(k);
  }
}

bool DeliverKey() {
  if (g.keys.empty() || pc::BiosKeyWaiting()) return false;
  PcKey k = g.keys.front();
  g.keys.pop_front();
  pc::PushKey(k.ch, k.scan);
  return true;
}

// Ends the session for a lost connection or a limit; once only, since the way out
// comes back through the front end.
void CheckLimits() {
  if (g.ending) return;
  if (g.hung_up) {
    g.ending = true;
    pc::Terminate(128 + SIGHUP);
  }
  uint64_t now = Micros();
  if (g.stalled_since && now - g.stalled_since >= static_cast<uint64_t>(g.c.stalled_write_ms) * 1000) {
    g.ending = g.hung_up = true;  // a caller who stopped reading is as good as gone
    g.pending.clear();
    pc::Terminate(128 + SIGHUP);
  }
  if (now >= g.c.time_left_us) EndWithNotice("Your time is up: the forms you saved are kept. Goodbye.");
  if (now - g.last_input >= g.c.idle_limit_us)
    EndWithNotice("No key for too long: the forms you saved are kept. Goodbye.");
}

uint64_t LimitDeadline() {
  uint64_t idle = g.c.idle_limit_us == UINT64_MAX ? UINT64_MAX : g.last_input + g.c.idle_limit_us;
  uint64_t stall = g.stalled_since ? g.stalled_since + static_cast<uint64_t>(g.c.stalled_write_ms) * 1000 : UINT64_MAX;
  return std::min({g.c.time_left_us, idle, stall});
}

class DoorFrontend final : public pc::Frontend {
 public:
  uint64_t Now() override { return Micros(); }
  uint32_t TimeOfDay() override { return pc::LocalTimeOfDay(); }

  void Present() override {
    if (!g.open || g.hung_up) return;
    Flush(0);
    if (!g.pending.empty()) {
      // The caller is behind: this frame is dropped and the newest drawn once they catch up.
      g.dirty = true;
      return;
    }
    Draw();
  }

  void Wait(uint64_t until) override {
    if (!g.open) return;
    for (;;) {
      CheckLimits();
      if (DeliverKey()) return;
      if (g.dirty && g.pending.empty()) Draw();
      uint64_t now = Now();
      uint64_t deadline = std::min({until, g.decoder->Deadline(), LimitDeadline()});
      pollfd fds[3] = {
          {g.c.in_fd, POLLIN, 0}, {pc::SignalFd(), POLLIN, 0}, {g.pending.empty() ? -1 : g.c.out_fd, POLLOUT, 0}};
      int ready = pc::PollUntil(fds, 3, deadline, now);
      if (ready > 0) {
        if (fds[2].revents) Flush(0);
        if (fds[1].revents & POLLIN) {
          bool input = false;
          while (const int sig = pc::TakeSignal()) input = pc::ActOnSignal(sig) || input;
          if (input) return;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
      }
      g.decoder->Expire(Micros());
      QueueDecodedKeys();
      if (DeliverKey()) return;
      if (Now() >= until) return;
    }
  }

  [[noreturn]] void End(int status) override {
    Close();
    throw pc::ProgramEnded{status};
  }
};

DoorFrontend g_frontend;

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

bool IsSocket(int fd) {
  struct stat st;
  int type = 0;
  socklen_t length = sizeof type;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
         getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

bool Open(const Connection& connection, std::string& error) {
  if (!pc::CatchSignals()) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  signal(SIGPIPE, SIG_IGN);
  g = State{};
  g.c = connection;
  // A door on a terminal (a BBS's pty, a local test) reads keys as they are typed.
  if (isatty(g.c.in_fd) && tcgetattr(g.c.in_fd, &g.saved) == 0) {
    termios raw = g.saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g.own_termios = tcsetattr(g.c.in_fd, TCSANOW, &raw) == 0;
  }
  SetNonBlocking(g.c.out_fd);
  SetNonBlocking(g.c.in_fd);
  g.renderer.emplace(*kCallerProfile.colours, kCallerProfile, *kCallerProfile.glyphs);
  g.decoder.emplace(kCallerProfile.keys, *kCallerProfile.glyphs);
  g.clock.Restart();
  g.last_input = 0;
  if (g.c.telnet) g.pending += telnet::kGreeting;
  g.open = true;
  Redraw();
  Flush(0);
  pc::InstallFrontend(&g_frontend);
  return true;
}

void Close() {
  if (!g.open) return;
  if (!g.hung_up) {
    Flush(kExitFlushMillis);
    Draw();
    // The caller's client is left with plain colours and a visible cursor below the picture.
    Queue("\x1b[0m\x1b[?25h\r\n");
    Flush(kExitFlushMillis);
  }
  if (g.own_termios) tcsetattr(g.c.in_fd, TCSANOW, &g.saved);
  g.open = false;
  pc::ReleaseSignals();
  if (pc::CurrentFrontend() == &g_frontend) pc::InstallFrontend(nullptr);
}

Stats CurrentStats() { return g.stats; }

const terminal::Profile& CallerProfile() { return kCallerProfile; }

}  // namespace door
