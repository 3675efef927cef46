#pragma once
// What sets one kind of terminal apart from another, in one record: how it sends
// keys, how its palette and cursor are set, what it may be asked and which modes the
// front end switches on it. A new kind of terminal is a new profile here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/terminal/keys.h"

namespace terminal {

enum class ColourMode {
  kPalette,     // cells in indexed colours 0-15; the terminal's palette follows the DAC (OSC 4)
  kTrueColour,  // every cell in 24-bit colour from the DAC
  k256,         // nearest colours of the 256-colour cube
  k16,          // nearest of the 16 standard colours
};

enum class PaletteDialect : uint8_t {
  kNone,       // no palette commands: colours by SGR alone
  kOsc,        // OSC 4 with one entry a command, OSC 104;N resets one entry
  kOscJoined,  // the same with every changed entry in one command (rxvt redraws all per command)
  kConsole,    // the Linux console's ESC ] P n rrggbb; ESC ] R resets all
};

enum class CursorDialect : uint8_t {
  kNone,      // the cursor is shown and hidden, never shaped
  kDecscusr,  // CSI n SP q
  kConsole,   // the Linux console's CSI ? n c, by size
};

// How the eight bright colours are asked for.
enum class BrightDialect : uint8_t {
  kAixterm,  // SGR 90-97 and 100-107
  kBold,     // bold with SGR 30-37; backgrounds are the eight dark ones
};

// The modes the front end may switch on, each undone at exit to what it was.
enum Mode : uint8_t {
  kKeypadApplication = 1,  // the keypad sends sequences (st sends its Insert and Delete right only so)
  kAltSendsEscape = 2,     // xterm sends Alt as ESC and the key, not as the eighth bit
  kBracketedPaste = 4,     // pasted text cannot act as keys
};
inline constexpr uint8_t kAllModes = kKeypadApplication | kAltSendsEscape | kBracketedPaste;

struct Profile {
  std::string_view name;
  KeyDialect keys;
  PaletteDialect palette;
  CursorDialect cursor;
  BrightDialect bright = BrightDialect::kAixterm;
  // Whether the terminal answers queries (colours, modes, device attributes): a
  // terminal that never answers is never asked, so nothing waits.
  bool answers = true;
  uint8_t modes = kAllModes;
  // Whether the terminal may be asked to resize itself (xterm's window operations).
  bool window_ops = true;
  // What the profile fixes; otherwise found out (colours) or taken from the locale (glyphs).
  std::optional<ColourMode> colours = std::nullopt;
  std::optional<Glyphs> glyphs = std::nullopt;
};

inline constexpr Profile kXtermProfile{"xterm", KeyDialect::kXterm, PaletteDialect::kOsc, CursorDialect::kDecscusr};
inline constexpr Profile kRxvtProfile{"rxvt", KeyDialect::kRxvt, PaletteDialect::kOscJoined, CursorDialect::kDecscusr};
// The console answers no colour or mode query (a mode query would print its last
// byte), and always applies its own palette commands.
inline constexpr Profile kConsoleProfile{"linux",
                                         KeyDialect::kLinux,
                                         PaletteDialect::kConsole,
                                         CursorDialect::kConsole,
                                         BrightDialect::kAixterm,
                                         false,
                                         kAllModes,
                                         false};

// The profile for TERM: the console, rxvt, or else xterm's, which most terminals follow.
const Profile& ProfileForTerm(const char* term);

// Each mode's number for a query (DECRQM) and its sequences.
struct ModeSequences {
  Mode mode;
  int number;
  std::string_view on, off;
};
inline constexpr ModeSequences kModeSequences[] = {
    {kKeypadApplication, 66, "\x1b=", "\x1b>"},
    {kAltSendsEscape, 1036, "\x1b[?1036h", "\x1b[?1036l"},
    {kBracketedPaste, 2004, "\x1b[?2004h", "\x1b[?2004l"},
};
inline constexpr int kCursorVisibleMode = 25;

// A DECRQM answer: 1 set, 2 reset, 3 and 4 set or reset for good; 0 not known.
enum ModeState : uint8_t { kUnknown = 0, kSet = 1, kReset = 2, kAlwaysSet = 3, kAlwaysReset = 4 };

// What the terminal had before the front end changed it, as far as it said.
struct Found {
  std::array<std::string, 16> entries;  // each palette entry as answered ("rgb:..."); empty: unknown
  std::string foreground, background;   // the default colours (OSC 10, 11); empty: unknown
  std::array<ModeState, std::size(kModeSequences)> modes{};
  ModeState cursor_visible = kUnknown;
};

// What the front end changed on the terminal, and so must undo on every way out.
struct Changes {
  const Profile* profile = &kXtermProfile;
  bool palette = false;  // the palette follows the DAC
  bool colours = false;  // the default colours were changed (the start's fade)
  Found found;
};

// The queries that fill Found, each answered in the order sent.
std::string FoundQueries(const Profile& profile);
// Reads the answers to FoundQueries into found.
void ReadFound(std::string_view answers, Found& found);

// Switches the profile's modes on. A mode the terminal did not report is saved first
// (XTSAVE) where the terminal can save it, so the way out can restore it.
std::string ModesOn(const Changes& changes);

// Appends the command that sets one palette entry (0-15) to rgb.
void AppendPaletteEntry(std::string& out, const Profile& profile, int index, uint32_t rgb);
// A colour as OSC commands carry it: rgb:rr/gg/bb.
void AppendRgb(std::string& out, uint32_t rgb);
// The terminal's own colours back as found: each answered entry as it was, the others reset one by one.
std::string ColoursBack(const Changes& changes);
// The bytes that undo the changes: the same for an orderly end, a signal or a crash.
std::string RestoreSequence(const Changes& changes);

// "rgb:RRRR/GGGG/BBBB" (1 to 4 hex digits a component) as 8-bit components.
std::optional<uint32_t> ParseColourValue(std::string_view value);

}  // namespace terminal
