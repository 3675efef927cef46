/*
 * Emulates the console side of a DOS PC: text memory, the cursor, the DAC palette, the BIOS key
 * buffer, Ctrl-Break and the clock, all held in one global Machine. Blocking calls present the
 * screen and then wait through the installed Frontend. With no front end installed, waits return
 * at once and the clock reads 0. Console operations call BreakPoint first, so a pending Ctrl-Break
 * ends the program there. Reset restores the power-on state by assigning a default Machine.
 */
#include "platform/pc.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/frontend.h"
#include "platform/pc_keys.h"

namespace pc {

const uint8_t kAttributePalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

namespace {

Frontend* g_frontend = nullptr;

// Declared ahead because Machine's default initializer for dac calls it.
const std::array<uint8_t, kDacBytes>& Standard();

// A blank screen in attribute 7; the rest of the segment is zero.
std::array<uint8_t, 65536> BlankText() {
  std::array<uint8_t, 65536> text{};
  for (int i = 0; i < kColumns * kRows; ++i) {
    text[static_cast<size_t>(i) * 2] = ' ';
    text[static_cast<size_t>(i) * 2 + 1] = 7;
  }
  return text;
}

// The whole machine in its power-on state; Reset is `g_pc = {}`.
struct Machine {
  void (*shutdown_hook)() = nullptr;
  std::array<uint8_t, 65536> text = BlankText();
  uint16_t cursor_shape = kCursorUnderline;
  uint8_t cursor_col = 0, cursor_row = 0;
  std::array<uint8_t, kDacBytes> dac = Standard();
  uint64_t dac_writes = 0;
  std::deque<KeyPress> keys;
  bool paste_accepted = false;
  uint8_t kb_flags = 0;
  // -1 when nothing is held. Otherwise it is the scan code that DosReadKey returns on the call
  // after an extended key's 0.
  int dos_pending_scan = -1;
  bool break_check = true;
  bool break_pending = false;
  uint8_t console_attr = 7;
};
Machine g_pc;

// The EGA-compatible 64 colours that the BIOS loads for the text modes: bits 0-2
// are blue, green, red at 2/3 intensity, bits 3-5 the same at 1/3.
const std::array<uint8_t, kDacBytes>& Standard() {
  static const auto pal = [] {
    std::array<uint8_t, kDacBytes> p{};
    for (int i = 0; i < 256; ++i) {
      int e = i & 63;
      // Example: i = 20 sets bits 2 and 4, giving red 42, green 21, blue 0. Entries 64 to 255
      // repeat the first 64 because only i & 63 is used.
      int r = ((e >> 2) & 1) * 42 + ((e >> 5) & 1) * 21;
      int g = ((e >> 1) & 1) * 42 + ((e >> 4) & 1) * 21;
      int b = (e & 1) * 42 + ((e >> 3) & 1) * 21;
      p[static_cast<size_t>(i) * 3] = static_cast<uint8_t>(r);
      p[static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>(g);
      p[static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>(b);
    }
    return p;
  }();
  return pal;
}

void Present() {
  if (g_frontend) g_frontend->Present();
}

void BlockUntil(uint64_t until) {
  // The screen is brought up to date before the wait, so what was drawn shows while the program
  // blocks.
  Present();
  if (g_frontend) g_frontend->Wait(until);
}

void ConsolePut(uint8_t ch);

// A pending Ctrl-Break ends the program at the next console operation while the check is on.
void BreakPoint() {
  // Acts only when a break is pending and the check is on. The Ctrl-C is echoed as ^C and a new
  // line, then the program ends with status 255.
  if (g_pc.break_pending && g_pc.break_check) {
    g_pc.break_pending = false;
    ConsolePut('^');
    ConsolePut('C');
    ConsolePut('\r');
    ConsolePut('\n');
    Terminate(255);
  }
}

void Poll() {
  // A deadline of 0 has already passed, so this only takes any waiting input.
  if (g_frontend) g_frontend->Wait(0);
}

void ScrollUp() {
  // Moves every row up by one and fills the bottom row with blanks in the console attribute; the
  // cursor row stays where it is.
  std::memmove(g_pc.text.data(), g_pc.text.data() + kColumns * 2, kScreenBytes - kColumns * 2);
  for (int c = 0; c < kColumns; ++c) {
    g_pc.text[static_cast<size_t>((kRows - 1) * kColumns + c) * 2] = ' ';
    g_pc.text[static_cast<size_t>((kRows - 1) * kColumns + c) * 2 + 1] = g_pc.console_attr;
  }
}

void LineFeed() {
  if (g_pc.cursor_row + 1 >= kRows)
    ScrollUp();
  else
    ++g_pc.cursor_row;
}

void ConsolePut(uint8_t ch) {
  switch (ch) {
    case 7:
      if (g_frontend) g_frontend->Bell();
      return;
    case 8:
      if (g_pc.cursor_col > 0) --g_pc.cursor_col;
      return;
    case 10: LineFeed(); return;
    case 13: g_pc.cursor_col = 0; return;
    default: break;
  }
  size_t cell = static_cast<size_t>(g_pc.cursor_row * kColumns + g_pc.cursor_col) * 2;
  g_pc.text[cell] = ch;
  g_pc.text[cell + 1] = g_pc.console_attr;
  // Writing the last column wraps to column 0 and feeds a line, which scrolls when the cursor is
  // on the bottom row.
  if (++g_pc.cursor_col >= kColumns) {
    g_pc.cursor_col = 0;
    LineFeed();
  }
}

}  // namespace

void InstallFrontend(Frontend* frontend) { g_frontend = frontend; }
Frontend* CurrentFrontend() { return g_frontend; }

void Reset() { g_pc = {}; }

void SetShutdownHook(void (*hook)()) {
  // Setting the same hook again is allowed; only a different hook aborts.
  if (g_pc.shutdown_hook && g_pc.shutdown_hook != hook) {
    std::fputs("pc::SetShutdownHook: a second, different shut-down hook\n", stderr);
    std::abort();
  }
  g_pc.shutdown_hook = hook;
}

void Terminate(int status) {
  if (auto hook = g_pc.shutdown_hook) {
    // Cleared before the call, so a Terminate from inside the hook does not run it again.
    g_pc.shutdown_hook = nullptr;
    hook();
  }
  if (g_frontend) {
    g_frontend->Present();
    g_frontend->End(status);
  }
  // Reached only without a front end, since End never returns.
  std::exit(status);
}

void RunError(int code, uint16_t segment, uint16_t offset) {
  char text[64];
  // Example: code 200 at 1234:000A prints "Runtime error 200 at 1234:000A.". The % 1000 keeps
  // three digits in the text, while the exit status stays the full code.
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code % 1000, segment, offset);
  for (const char* p = text; *p; ++p) ConsolePut(static_cast<uint8_t>(*p));
  ConsolePut('\r');
  ConsolePut('\n');
  Terminate(code);
}

// ---- Text memory and cursor

uint8_t* TextMemory() { return g_pc.text.data(); }
uint16_t ScreenColumns() { return kColumns; }
void SetCursorShape(uint16_t shape) { g_pc.cursor_shape = shape; }
uint16_t CursorShape() { return g_pc.cursor_shape; }
bool CursorVisible() { return (g_pc.cursor_shape & kCursorHiddenBit) == 0; }
void SetCursorPosition(uint8_t column0, uint8_t row0) {
  g_pc.cursor_col = column0;
  g_pc.cursor_row = row0;
}
uint8_t CursorColumn0() { return g_pc.cursor_col; }
uint8_t CursorRow0() { return g_pc.cursor_row; }

// ---- DAC

void ReadDac(uint8_t palette[kDacBytes]) { std::memcpy(palette, g_pc.dac.data(), kDacBytes); }

void WaitRetrace() {
  if (!g_frontend) return;
  // Retrace n begins at n/70 s; the next one strictly after now.
  uint64_t now = NowMicros();
  uint64_t n = now * kRetraceHz / 1000000 + 1;
  // Example with kRetraceHz 70 and now = 1,000,000: n = 71, and at is 71,000,000 / 70 rounded up,
  // 1,014,286. The loop waits again when input ends a wait early.
  uint64_t at = (n * 1000000 + kRetraceHz - 1) / kRetraceHz;
  while (NowMicros() < at) {
    BreakPoint();
    BlockUntil(at);
  }
}

void WriteDac(const uint8_t palette[kDacBytes]) {
  for (int i = 0; i < kDacBytes; ++i) g_pc.dac[static_cast<size_t>(i)] = palette[i] & 63;
  ++g_pc.dac_writes;
  Present();
}

const uint8_t* Dac() { return g_pc.dac.data(); }
uint64_t DacWrites() { return g_pc.dac_writes; }
const uint8_t* StandardPalette() { return Standard().data(); }

// ---- Keyboard

bool PushKey(uint8_t character, uint8_t scan) {
  // The keyboard handler flips the Insert state on every press of Insert.
  if (character == 0 && scan == 0x52) g_pc.kb_flags ^= kInsert;
  // The Insert flag above changes even when the key itself is dropped because the buffer is full.
  if (g_pc.keys.size() >= kTypeAhead) return false;
  g_pc.keys.push_back({character, scan, false});
  return true;
}

bool PasteKey(uint8_t character, uint8_t scan) {
  if (g_pc.keys.size() >= kTypeAhead) return false;
  g_pc.keys.push_back({character, scan, true});
  return true;
}

void AcceptPaste(bool on) { g_pc.paste_accepted = on; }
bool PasteAccepted() { return g_pc.paste_accepted; }

// With paste refused, pasted keys at the front are dropped. A pasted key behind a typed one stays
// until it reaches the front.
bool BiosKeyWaiting() {
  if (!g_pc.paste_accepted)
    while (!g_pc.keys.empty() && g_pc.keys.front().pasted) g_pc.keys.pop_front();
  return !g_pc.keys.empty();
}

uint16_t BiosReadKey() {
  while (!BiosKeyWaiting()) BlockUntil(UINT64_MAX);
  KeyPress k = g_pc.keys.front();
  g_pc.keys.pop_front();
  return static_cast<uint16_t>(k.scan << 8 | k.ch);
}

uint8_t& KeyboardFlags() { return g_pc.kb_flags; }

void UpdateLamps() {
  if (g_frontend) g_frontend->SetLamps(g_pc.kb_flags & (kScrollLock | kNumLock | kCapsLock));
}

uint8_t DosReadKey() {
  if (g_pc.dos_pending_scan >= 0) {
    auto scan = static_cast<uint8_t>(g_pc.dos_pending_scan);
    g_pc.dos_pending_scan = -1;
    return scan;
  }
  for (;;) {
    BreakPoint();
    if (BiosKeyWaiting()) break;
    BlockUntil(UINT64_MAX);
  }
  uint16_t key = BiosReadKey();
  auto ch = static_cast<uint8_t>(key & 0xFF);
  // An extended key reads as 0 now and as its scan code on the next call: 0x4800 gives 0, then
  // 0x48.
  if (ch == 0) g_pc.dos_pending_scan = key >> 8;
  return ch;
}

bool DosKeyWaiting() {
  if (g_pc.dos_pending_scan >= 0) return true;
  Poll();
  UpdateLamps();
  // A Ctrl-C at the front of the buffer ends the program here even with the break check off.
  if (BiosKeyWaiting() && g_pc.keys.front().ch == 3) {
    g_pc.keys.pop_front();
    g_pc.break_pending = true;
    bool check = g_pc.break_check;
    g_pc.break_check = true;  // DOS answers a Ctrl-C here whatever the check says
    BreakPoint();
    g_pc.break_check = check;
  }
  BreakPoint();
  return BiosKeyWaiting();
}

void CtrlBreak() {
  // With the check off, the break becomes a character 3 in the buffer, which DosKeyWaiting still
  // answers.
  if (g_pc.break_check)
    g_pc.break_pending = true;
  else
    PushKey(3, 0);
}

void SetBreakCheck(bool on) { g_pc.break_check = on; }
bool BreakCheck() { return g_pc.break_check; }

// ---- Clock

uint64_t NowMicros() { return g_frontend ? g_frontend->Now() : 0; }

void WaitMicros(uint32_t micros) {
  if (!g_frontend) return;
  uint64_t until = NowMicros() + micros;
  while (NowMicros() < until) {
    BreakPoint();
    BlockUntil(until);
  }
  // A zero wait still takes any waiting input once.
  if (micros == 0) Poll();
}

uint32_t TimeOfDaySeed() { return g_frontend ? g_frontend->TimeOfDay() : 0; }

// ---- Console output

void ConsoleInit() {
  // Every mode this machine has is a text mode, so the mode stays as it is.
  size_t cell = static_cast<size_t>(g_pc.cursor_row * kColumns + g_pc.cursor_col) * 2;
  // Takes the attribute of the cell under the cursor, without bit 7.
  g_pc.console_attr = g_pc.text[cell + 1] & 0x7F;
}

uint8_t& ConsoleAttribute() { return g_pc.console_attr; }

void ConsoleWrite(uint8_t ch) {
  BreakPoint();
  ConsolePut(ch);
}

void ConsoleWrite(std::string_view text) {
  // Checked once for the whole text, not between characters.
  BreakPoint();
  for (char c : text) ConsolePut(static_cast<uint8_t>(c));
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsolePut('\r');
  ConsolePut('\n');
}

void ConsoleGoto(uint8_t column, uint8_t row) {
  BreakPoint();
  // Columns and rows are 1-based here; a position off the screen leaves the cursor where it is.
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  g_pc.cursor_col = static_cast<uint8_t>(column - 1);
  g_pc.cursor_row = static_cast<uint8_t>(row - 1);
}

void ConsoleClearToEol() {
  BreakPoint();
  // Clears from the cursor to the end of the row in the console attribute; the cursor does not
  // move.
  for (int c = g_pc.cursor_col; c < kColumns; ++c) {
    size_t cell = static_cast<size_t>(g_pc.cursor_row * kColumns + c) * 2;
    g_pc.text[cell] = ' ';
    g_pc.text[cell + 1] = g_pc.console_attr;
  }
}

void ConsoleDelay(uint16_t ms) {
  BreakPoint();
  WaitMicros(static_cast<uint32_t>(ms) * 1000u);
}

}  // namespace pc
