#include "frontends/terminal/terminal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <link.h>
#include <linux/kd.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "frontends/terminal/keys.h"
#include "platform/frontend.h"
#include "platform/pc.h"

// Present only in a build with a sanitizer's run-time.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace terminal {
namespace {

constexpr uint8_t kCtrlC = 3;
// The longest the way out waits for a terminal that has stopped reading.
constexpr int kExitFlushMillis = 2000;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

struct State {
  bool open = false;
  int in = 0;
  int out = 1;  // written without blocking, so a slow terminal costs frames, not time
  bool own_out = false;
  termios saved{};
  Changes changes;                        // the profile, and what the terminal had before
  ColourMode fallback = ColourMode::k16;  // the best mode that needs no palette changes
  // The start fades the terminal's own colours with the DAC, over what the shell
  // showed, until the program draws something or the DAC is black.
  bool fading = false;
  std::array<uint8_t, pc::kScreenBytes> opening_cells{};
  int opening_brightness = 0;
  winsize asked_from{};  // the size before the front end asked for 80x25; 0 when it did not
  std::optional<Renderer> renderer;
  std::optional<KeyDecoder> decoder;
  std::string pending;  // rendered, not yet taken by the terminal
  bool dirty = false;   // a present was skipped while the terminal was behind
  bool too_small = false;
  bool hung_up = false;
  bool has_lamps = false, lamps_changed = false;
  pc::Clock clock;
  uint64_t drawn_dac_writes = 0;  // the DAC load the terminal shows
  uint64_t opening_dac_writes = 0;
  uint64_t loads_drawn = 0;
  Stats stats{};
  std::string stats_path;
  std::string stats_scans;  // scan codes of the keys without a character, for the stats file
};
State g;

// What a crash writes on its way out: only async-signal-safe work is possible there.
char g_emergency[2048];
size_t g_emergency_length = 0;
int g_emergency_in = 0, g_emergency_out = 1;
termios g_emergency_termios{};

using pc::MonotonicNanos;

// Microseconds since the front end opened: the machine's clock.
uint64_t Micros() { return g.clock.Micros(); }

// The terminal as it was, with only async-signal-safe calls.
void EmergencyRestore() {
  if (g_emergency_length == 0) return;
  [[maybe_unused]] ssize_t n = write(g_emergency_out, g_emergency, g_emergency_length);
  tcflush(g_emergency_in, TCIFLUSH);
  tcsetattr(g_emergency_in, TCSANOW, &g_emergency_termios);
  g_emergency_length = 0;
}

// A sanitizer that stops the program exits without a signal: it calls back instead.
// GCC links each sanitizer's run-time as its own library with its own callback, so
// every loaded one is told; a run-time linked in statically is the program's own.
void RegisterSanitizerDeathCallbacks() {
  using Setter = void (*)(void (*)());
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("san.so") == std::string_view::npos) return 0;
        if (void* lib = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD)) {
          if (auto set = reinterpret_cast<Setter>(dlsym(lib, "__sanitizer_set_death_callback"))) set(EmergencyRestore);
          dlclose(lib);
        }
        return 0;
      },
      nullptr);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(EmergencyRestore);
}

void OnFatalSignal(int sig) {
  EmergencyRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlers() {
  RegisterSanitizerDeathCallbacks();
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  sa.sa_handler = OnFatalSignal;
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void RemoveHandlers() {
  pc::ReleaseSignals();
  for (int sig : kFatalSignals) signal(sig, SIG_DFL);
}

void ApplyRawMode() {
  termios raw = g.saved;
  // ISIG off: Ctrl-C, Ctrl-Z, Ctrl-\ reach the program as keys; IXON off: so do Ctrl-S, Ctrl-Q.
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | PARMRK | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(g.in, TCSANOW, &raw);
}

// Writes what the terminal takes now, and waits up to the deadline (monotonic
// nanoseconds; 0: none) for the rest.
void Flush(uint64_t give_up = 0) {
  while (!g.pending.empty() && !g.hung_up) {
    ssize_t n = write(g.out, g.pending.data(), g.pending.size());
    if (n > 0) {
      g.stats.bytes_written += static_cast<uint64_t>(n);
      g.pending.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      g.hung_up = true;  // the terminal is gone
      g.pending.clear();
      return;
    }
    uint64_t now = MonotonicNanos();
    if (now >= give_up) return;
    pollfd p{g.out, POLLOUT, 0};
    poll(&p, 1, static_cast<int>((give_up - now) / 1000000u) + 1);
  }
}

void Redraw();

// One step of the start's fade: the terminal's own colours at the DAC's brightness.
// Over once the program has drawn or the DAC has gone black.
bool DrawFade() {
  const uint8_t* dac = pc::Dac();
  int brightness = *std::max_element(dac, dac + pc::kDacBytes);
  if (brightness == 0 || !std::equal(g.opening_cells.begin(), g.opening_cells.end(), pc::TextMemory())) {
    g.fading = false;
    return false;
  }
  auto scaled = [&](const std::string& value) {
    uint32_t rgb = ParseColourValue(value).value_or(0), out = 0;
    for (int shift = 16; shift >= 0; shift -= 8)
      out |= ((rgb >> shift & 0xFF) * static_cast<uint32_t>(brightness) / static_cast<uint32_t>(g.opening_brightness))
             << shift;
    return out;
  };
  std::string out;
  for (int i = 0; i < 16; ++i)
    AppendPaletteEntry(out, *g.changes.profile, i, scaled(g.changes.found.entries[static_cast<size_t>(i)]));
  for (auto [number, value] : {std::pair{10, &g.changes.found.foreground}, {11, &g.changes.found.background}}) {
    out += "\x1b]" + std::to_string(number) + ";";
    AppendRgb(out, scaled(*value));
    out += seq::kSt;
  }
  g.pending += out;
  g.pending += seq::kPaletteTrailer;
  return true;
}

void Draw() {
  if (g.hung_up) return;
  if (g.fading) {
    if (DrawFade()) {
      g.dirty = false;
      if (pc::DacWrites() != g.drawn_dac_writes) ++g.loads_drawn;
      g.drawn_dac_writes = pc::DacWrites();
      return Flush();
    }
    Redraw();  // the fade is over: the program's picture, from a cleared terminal
  }
  g.dirty = false;
  if (g.too_small) return;
  size_t before = g.pending.size();
  g.renderer->Render(MachineScreen(), g.pending);
  if (g.pending.size() > before) ++g.stats.frames;
  if (pc::DacWrites() != g.drawn_dac_writes) ++g.loads_drawn;
  g.drawn_dac_writes = pc::DacWrites();
  Flush();
}

void ClearScreen() {
  g.pending += seq::kResetAttributes;
  g.pending += seq::kClearScreen;
}

// Redraws from a cleared terminal: after a resize the terminal may have moved or
// dropped what it showed. One smaller than the screen gets a notice instead of a
// broken picture; the program runs on, and the picture comes back once it is large enough.
void Redraw() {
  winsize ws{};
  bool small = ioctl(g.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
               (ws.ws_col < pc::kColumns || ws.ws_row < pc::kRows);
  g.renderer->Invalidate();
  g.fading = false;
  if (small) g.pending += ColoursBack(g.changes);  // the notice in the terminal's own colours
  ClearScreen();
  g.too_small = small;
  if (small) {
    g.pending += seq::kShowCursor;
    g.pending += "This program needs a terminal of at least 80x25 characters; this one has ";
    g.pending += std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) +
                 ".\r\nPlease make the window larger: drag its corner, or use the terminal's own size setting.";
    Flush();
  } else {
    g.dirty = true;
  }
}

// xterm's window operation: resize the text area.
std::string WindowSize(int rows, int columns) {
  return std::string(seq::kCsi) + "8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

uint64_t ExitDeadline() { return MonotonicNanos() + uint64_t{kExitFlushMillis} * 1000000u; }

void RestoreModes(uint64_t deadline) {
  g.pending += RestoreSequence(g.changes);
  Flush(deadline);
  tcflush(g.in, TCIFLUSH);
  tcsetattr(g.in, TCSANOW, &g.saved);
}

// What start sets and resume sets again: raw input and the profile's modes.
void EnterModes() {
  ApplyRawMode();
  g.pending += ModesOn(g.changes);
}

// Ctrl-Z from outside (the key itself is a key): give the terminal back while stopped,
// with the shell's lines below the picture.
void Suspend() {
  g.pending += std::string(seq::kCsi) + std::to_string(pc::kRows) + "H\r\n";
  RestoreModes(ExitDeadline());
  raise(SIGSTOP);
}

void Resume() {
  EnterModes();
  Redraw();
}

// True when a signal counts as input (a break).
bool HandleSignals() {
  bool input = false;
  while (const int sig = pc::TakeSignal()) {
    switch (sig) {
      case SIGWINCH: Redraw(); break;
      case SIGTSTP: Suspend(); break;
      case SIGCONT: Resume(); break;
      default: input = pc::ActOnSignal(sig) || input; break;
    }
  }
  return input;
}

void ReadInput() {
  char buf[4096];
  ssize_t n = read(g.in, buf, sizeof buf);
  if (n > 0) {
    g.decoder->Feed(std::string_view(buf, static_cast<size_t>(n)), Micros());
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  g.hung_up = true;  // end of input: the terminal has gone away
  pc::Terminate(128 + SIGHUP);
}

// While the too-small notice hides the screen, keys would act unseen: they are
// dropped, all but Ctrl-C, so the user can still leave. True when a key was handed on.
bool QueueDecodedKeys() {
  auto& decoded = g.decoder->keys;
  bool any = false;
  while (!decoded.empty()) {
    PcKey k = decoded.front();
    decoded.pop_front();
    if (g.too_small && k.ch != kCtrlC) continue;
    any = (k.pasted ? pc::PasteKey(k.ch, k.scan) : pc::PushKey(k.ch, k.scan)) || any;
    if (!g.stats_path.empty() && k.ch == 0 && g.stats_scans.size() < 1024) {
      char hex[4];
      std::snprintf(hex, sizeof hex, ",%02x", k.scan);
      g.stats_scans += g.stats_scans.empty() ? hex + 1 : hex;
    }
  }
  return any;
}

class TerminalFrontend final : public pc::Frontend {
 public:
  uint64_t Now() override { return Micros(); }

  uint32_t TimeOfDay() override { return pc::LocalTimeOfDay(); }

  void Present() override {
    if (!g.open) return;
    Flush();
    if (!g.pending.empty()) {
      // The terminal is behind: this frame is dropped, and the newest state is
      // drawn once it catches up, so a fade keeps its pace and ends where it should.
      g.dirty = true;
      return;
    }
    Draw();
  }

  void Wait(uint64_t until) override {
    if (!g.open) return;
    for (;;) {
      if (g.dirty && g.pending.empty()) Draw();
      uint64_t now = Now();
      uint64_t deadline = std::min(until, g.decoder->Deadline());
      pollfd fds[3] = {{g.in, POLLIN, 0}, {pc::SignalFd(), POLLIN, 0}, {g.pending.empty() ? -1 : g.out, POLLOUT, 0}};
      int ready = pc::PollUntil(fds, 3, deadline, now);
      if (ready > 0) {
        if (fds[2].revents) Flush();
        if ((fds[1].revents & POLLIN) && HandleSignals()) return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
      }
      g.decoder->Expire(Micros());
      if (QueueDecodedKeys()) return;
      if (Now() >= until) return;
    }
  }

  void SetLamps(uint8_t flags) override {
    if (!g.has_lamps) return;
    unsigned long leds = ((flags & pc::kScrollLock) ? LED_SCR : 0) | ((flags & pc::kNumLock) ? LED_NUM : 0) |
                         ((flags & pc::kCapsLock) ? LED_CAP : 0);
    if (ioctl(g.in, KDSETLED, leds) == 0) g.lamps_changed = true;
  }

  void Bell() override {
    g.pending += '\a';
    Flush();
  }

  [[noreturn]] void End(int status) override {
    Close();
    throw pc::ProgramEnded{status};
  }
};

TerminalFrontend g_frontend;

// Sends queries, then the device-attributes query that every terminal answers, and
// collects what arrives until that answer (or the timeout). Answers are no keys;
// typing among them is kept for the program.
std::string Ask(std::string_view queries, uint64_t timeout_us) {
  g.pending += queries;
  g.pending += seq::kQueryDeviceAttributes;
  uint64_t give_up = MonotonicNanos() + timeout_us * 1000;
  Flush(give_up);
  std::string answers;
  for (;;) {
    // The device attributes answer: ESC [ ? digits and semicolons, c.
    bool answered = false;
    for (size_t at = answers.find("\x1b[?"); at != std::string::npos && !answered;
         at = answers.find("\x1b[?", at + 1)) {
      size_t end = answers.find_first_not_of("0123456789;", at + 3);
      answered = end != std::string::npos && answers[end] == 'c';
    }
    uint64_t now = MonotonicNanos();
    if (answered || now >= give_up) break;
    pollfd p{g.in, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>((give_up - now) / 1000000u) + 1) <= 0) continue;
    char buf[512];
    ssize_t n = read(g.in, buf, sizeof buf);
    if (n > 0)
      answers.append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      break;
  }
  g.decoder->Feed(answers, Micros());
  return answers;
}

// A terminal whose palette follows the DAC must both answer a palette query and
// apply a change: konsole 22.12 answers but ignores every change. So entry 0 is
// set to a test colour and read back, then set back to what it was.
bool ProbePalette(uint64_t timeout_us) {
  const std::string& original = g.changes.found.entries[0];
  std::optional<uint32_t> before = ParseColourValue(original);
  if (!before) return false;
  uint32_t test = *before == 0x010203 ? 0x040506 : 0x010203;
  std::string set;
  AppendPaletteEntry(set, *g.changes.profile, 0, test);
  Found after;
  ReadFound(Ask(set + "\x1b]4;0;?" + std::string(seq::kSt), timeout_us), after);
  g.pending += std::string(seq::kSetPaletteEntry) + "0;" + original + std::string(seq::kSt);
  return ParseColourValue(after.entries[0]) == test;
}

void ReadConsolePalette(Found& found) {
  unsigned char map[48];
  if (ioctl(g.in, GIO_CMAP, map) != 0) return;
  for (size_t i = 0; i < 16; ++i) {
    found.entries[i].clear();
    AppendRgb(found.entries[i], uint32_t{map[i * 3]} << 16 | uint32_t{map[i * 3 + 1]} << 8 | map[i * 3 + 2]);
  }
}

// Whether the terminal's own colours can fade at the start: every one of them known.
bool CanFade() {
  const Found& f = g.changes.found;
  return g.changes.palette && g.changes.profile->palette != PaletteDialect::kConsole && !f.foreground.empty() &&
         !f.background.empty() && std::none_of(f.entries.begin(), f.entries.end(), [](auto& e) { return e.empty(); });
}

ColourMode FallbackMode(const char* term, const char* colorterm) {
  std::string_view ct = colorterm ? colorterm : "";
  if (ct == "truecolor" || ct == "24bit") return ColourMode::kTrueColour;
  std::string_view t = term ? term : "";
  if (t.find("256") != std::string_view::npos) return ColourMode::k256;
  return ColourMode::k16;
}

void WriteStats() {
  if (FILE* f = std::fopen(g.stats_path.c_str(), "w")) {
    std::fprintf(f, "mode=%s bytes=%llu frames=%llu scans=%s\n", ModeName(g.stats.mode),
                 static_cast<unsigned long long>(g.stats.bytes_written),
                 static_cast<unsigned long long>(g.stats.frames), g.stats_scans.c_str());
    std::fclose(f);
  }
}

void PrepareEmergency() {
  std::string text = RestoreSequence(g.changes) + "\r\n";
  g_emergency_length = std::min(text.size(), sizeof g_emergency);
  std::memcpy(g_emergency, text.data(), g_emergency_length);
  g_emergency_in = g.in;
  g_emergency_out = g.out;
  g_emergency_termios = g.saved;
}

// The locale says how the terminal reads bytes. A locale that is named but not
// installed still names its code set (en_US.UTF-8 in a bare container, a
// CP437 locale where the terminal's own environment lost its path).
std::string LocaleCodeset() {
  const std::string before = setlocale(LC_CTYPE, nullptr);
  std::string codeset;
  if (setlocale(LC_CTYPE, "")) {
    codeset = nl_langinfo(CODESET);
  } else {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (!value || !*value) continue;
      std::string_view name = value;
      if (size_t dot = name.find('.'); dot != std::string_view::npos)
        codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
      break;
    }
  }
  setlocale(LC_CTYPE, before.c_str());  // as it was
  return codeset;
}

}  // namespace

Options OptionsFromEnvironment() {
  Options o;
  o.term = std::getenv("TERM");
  o.colorterm = std::getenv("COLORTERM");
  o.stats_path = std::getenv("QUARVEL_TERMINAL_STATS");
  o.glyphs = GlyphsForCodeset(LocaleCodeset());
  return o;
}

bool Open(const Options& options, std::string& error) {
  if (!isatty(options.in_fd) || !isatty(options.out_fd)) {
    error = "standard input and output must be a terminal";
    return false;
  }
  if (tcgetattr(options.in_fd, &g.saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  // The shared signals (Ctrl-Break, the end) and the terminal's own: resize, stop, resume.
  if (!pc::CatchSignals({SIGWINCH, SIGTSTP, SIGCONT})) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  g.in = options.in_fd;
  // A descriptor of our own for output, so non-blocking writes do not change the
  // open file the shell shares; without one, writes block.
  g.out = options.out_fd;
  g.own_out = false;
  if (const char* name = ttyname(options.out_fd)) {
    int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      g.out = fd;
      g.own_out = true;
    }
  }
  const Profile& profile = options.profile ? *options.profile : ProfileForTerm(options.term);
  const Glyphs glyphs = profile.glyphs.value_or(options.glyphs);
  g.changes = Changes{};
  g.changes.profile = &profile;
  g.stats_path = options.stats_path ? options.stats_path : "";
  g.decoder.emplace(profile.keys, glyphs);
  g.pending.clear();
  g.dirty = g.too_small = g.hung_up = g.lamps_changed = g.fading = false;
  g.asked_from = {};
  g.stats = {};
  g.stats_scans.clear();
  g.clock.Restart();
  g.drawn_dac_writes = g.opening_dac_writes = pc::DacWrites();
  g.loads_drawn = 0;

  ApplyRawMode();
  g.renderer.emplace(ColourMode::k16, profile, glyphs);
  PrepareEmergency();
  InstallHandlers();
  g.open = true;

  // What the terminal has now, so the way out puts back exactly that.
  if (std::string queries = FoundQueries(profile); !queries.empty())
    ReadFound(Ask(queries, options.answer_timeout_us), g.changes.found);
  // The console answers no query, but its palette can be read directly.
  if (profile.palette == PaletteDialect::kConsole) ReadConsolePalette(g.changes.found);
  g.fallback = profile.colours.value_or(FallbackMode(options.term, options.colorterm));
  if (profile.colours)
    g.changes.palette = *profile.colours == ColourMode::kPalette;
  else if (profile.palette != PaletteDialect::kNone)
    g.changes.palette = profile.answers ? ProbePalette(options.answer_timeout_us) : true;
  g.renderer->SetMode(g.changes.palette ? ColourMode::kPalette : g.fallback);
  g.stats.mode = g.renderer->mode();

  char leds = 0;
  g.has_lamps = ioctl(g.in, KDGETLED, &leds) == 0;

  winsize ws{};
  if (profile.window_ops && ioctl(g.out, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
      (ws.ws_col < pc::kColumns || ws.ws_row < pc::kRows)) {
    // Where the terminal allows it, it grows to fit; the way out gives the size back.
    g.asked_from = ws;
    g.pending += WindowSize(std::max<int>(ws.ws_row, pc::kRows), std::max<int>(ws.ws_col, pc::kColumns));
  }
  EnterModes();
  g.opening_brightness = *std::max_element(pc::Dac(), pc::Dac() + pc::kDacBytes);
  if (CanFade() && g.opening_brightness > 0) {
    // The shell's text stays, its colours darkening with the DAC's.
    g.fading = g.dirty = g.changes.colours = true;
    std::copy_n(pc::TextMemory(), pc::kScreenBytes, g.opening_cells.begin());
    g.pending += seq::kHideCursor;
  } else {
    Redraw();
  }
  PrepareEmergency();
  Flush();
  pc::InstallFrontend(&g_frontend);
  return true;
}

void Close() {
  if (!g.open) return;
  // One deadline for the whole way out, however many writes it takes.
  const uint64_t deadline = ExitDeadline();
  Flush(deadline);
  if (g.fading) Redraw();  // the program ends before its start's fade did
  if (!g.too_small && !g.hung_up) {
    Draw();
    if (g.changes.palette) {
      // The palette goes back to the terminal's own; the final screen is redrawn in
      // colours that do not depend on it, so it stays as it was.
      g.renderer->SetMode(ColourMode::kTrueColour);
      g.renderer->Render(MachineScreen(), g.pending);
    }
    // The shell's prompt goes where the program left its cursor.
    g.pending += std::string(seq::kCsi) + std::to_string(std::min<int>(pc::CursorRow0(), pc::kRows - 1) + 1) + ";" +
                 std::to_string(std::min<int>(pc::CursorColumn0(), pc::kColumns - 1) + 1) + "H";
  }
  if (g.asked_from.ws_row > 0) g.pending += WindowSize(g.asked_from.ws_row, g.asked_from.ws_col);
  RestoreModes(deadline);
  if (!g.stats_path.empty()) WriteStats();
  g_emergency_length = 0;                              // nothing left to undo on a later crash
  if (g.lamps_changed) ioctl(g.in, KDSETLED, 0xFFul);  // above 7: the lamps show the keyboard's state again
  g.open = false;
  RemoveHandlers();
  if (pc::CurrentFrontend() == &g_frontend) pc::InstallFrontend(nullptr);
  if (g.own_out) close(g.out);
}

Stats CurrentStats() {
  Stats s = g.stats;
  if (g.renderer) s.mode = g.renderer->mode();
  s.frames_dropped = pc::DacWrites() - g.opening_dac_writes - g.loads_drawn;
  return s;
}

}  // namespace terminal
