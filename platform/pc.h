#pragma once
// The emulated PC under the program: text memory and cursor, the VGA DAC with its
// 70 Hz retrace, the BIOS keyboard buffer and status byte, the console output,
// the clock, and the one way out of the program. A front end (terminal, window,
// headless) shows it and feeds it keys; the program never knows which one.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kScreenBytes = kColumns * kRows * 2;
constexpr int kDacBytes = 768;
constexpr uint32_t kRetraceHz = 70;

// Keyboard status byte bits (0040:0017).
constexpr uint8_t kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40, kInsert = 0x80;

// ---- Start and end -------------------------------------------------------------

// Puts the machine in its power-on state: mode 3, blank screen in attribute 7,
// cursor at the top left with the underline shape, the standard VGA palette,
// empty keyboard buffer, status byte 0, break check on. Front ends call it once.
void Reset();

// The one way out: stops the sound, lets the front end restore what it changed,
// and ends the program with the given status. Front ends that run the program
// inside a test turn this into a return from the session instead.
[[noreturn]] void Terminate(int status);

// "Runtime error NNN at XXXX:XXXX." on the console, then Terminate(code).
[[noreturn]] void RunError(int code, uint16_t segment, uint16_t offset);

// Called by Terminate before the front end ends; the music registers its stop here.
// Setting the same hook again changes nothing; a different one while one is set
// would silently drop the first, so it stops the program with a message instead.
void SetShutdownHook(void (*hook)());

// ---- Text memory and cursor (B800h, int 10h) ------------------------------------

// The colour text memory segment: 64 KB, so any 16-bit offset is inside it. The
// visible page is the first kScreenBytes; writes beyond land nowhere visible.
uint8_t* TextMemory();
uint16_t ScreenColumns();  // word at 0040:004A

// Cursor shapes as int 10h/01h takes them: start line high byte, end line low byte;
// bit 13 hides the cursor.
constexpr uint16_t kCursorHiddenBit = 0x2000;
constexpr uint16_t kCursorHidden = kCursorHiddenBit, kCursorUnderline = 0x0607;

void SetCursorShape(uint16_t shape);  // int 10h/01h
uint16_t CursorShape();
bool CursorVisible();
void SetCursorPosition(uint8_t column0, uint8_t row0);  // int 10h/02h, page 0, from 0
uint8_t CursorColumn0();
uint8_t CursorRow0();

// ---- VGA DAC and retrace ---------------------------------------------------------

void ReadDac(uint8_t palette[kDacBytes]);  // ports 3C7h/3C9h
// Waits until the next vertical retrace begins: one tick of the 70 Hz clock. A
// retrace in progress is let go by first, so two calls never return in one frame.
void WaitRetrace();
// Loads all 256 entries in one burst; the display changes at once, so the front
// end presents the new frame here.
void WriteDac(const uint8_t palette[kDacBytes]);
const uint8_t* Dac();
uint64_t DacWrites();  // how many palette loads so far
// The attribute controller's palette registers: text colour i shows DAC entry kAttributePalette[i].
extern const uint8_t kAttributePalette[16];
// The power-on DAC contents.
const uint8_t* StandardPalette();

// ---- Keyboard (int 16h, int 21h, 0040:0017) -----------------------------------------

// The keyboard buffer holds (character, scan code) pairs. Where the PC kept 15, it
// keeps every key typed ahead, up to kTypeAhead, whichever front end feeds it; false
// when a key does not fit and is dropped.
constexpr size_t kTypeAhead = 4096;
// A key press as the keyboard handler sees it: Insert (0, 0x52) also toggles kInsert.
bool PushKey(uint8_t character, uint8_t scan);
// A key that comes from a paste. Pasted text types into fields only: while
// AcceptPaste is off (everywhere but the field editor) every read drops the pasted
// keys at the head of the buffer, so the rest of a paste never answers a question,
// moves a menu or ticks a box, and the question waits for a real key.
bool PasteKey(uint8_t character, uint8_t scan);
void AcceptPaste(bool on);
bool PasteAccepted();
bool BiosKeyWaiting();
// int 16h/00h: waits for a key and takes it; high byte scan code, low byte character.
uint16_t BiosReadKey();
uint8_t& KeyboardFlags();
// The keyboard poll that brings the lamps into line with the status byte.
void UpdateLamps();

// DOS console input, with the extended-key rule: 0, then the scan code at the next call.
uint8_t DosReadKey();  // int 21h/07h: no echo, Ctrl-C returned as 3
bool DosKeyWaiting();  // int 21h/0Bh: a waiting Ctrl-C is a break (exit 255)

// Ctrl-Break from the keyboard (or SIGINT): a break at the next console operation
// while the check is on; a key of code 3 while it is off.
void CtrlBreak();
void SetBreakCheck(bool on);
bool BreakCheck();

// ---- Clock (int 15h/86h, time of day) ------------------------------------------------

uint64_t NowMicros();  // monotonic, real or virtual
void WaitMicros(uint32_t micros);
uint32_t TimeOfDaySeed();

// ---- Console output ------------------------------------------------------------------

// Set-up at start: a text mode is kept; the attribute is the one under the cursor, blink off.
void ConsoleInit();
uint8_t& ConsoleAttribute();
void ConsoleWrite(uint8_t ch);
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
void ConsoleGoto(uint8_t column, uint8_t row);  // from 1, as the program counts
void ConsoleClearToEol();
void ConsoleDelay(uint16_t ms);

}  // namespace pc
