/*
 * Builds the escape sequences that record, switch and restore a terminal's state around the front
 * end, and reads the terminal's answers. FoundQueries makes the queries whose answers ReadFound
 * parses into Found. ModesOn switches the profile's modes on. RestoreSequence, through
 * ColoursBack, uses what Found holds to put colours, cursor and modes back, and any mode the
 * terminal never reported is saved and restored as a group. AppendPaletteEntry writes palette
 * commands in the profile's dialect, and ParseColourValue turns answered "rgb:" strings into
 * 24-bit values.
 */
#include "frontends/terminal/profile.h"

#include <algorithm>

#include "frontends/terminal/render.h"

namespace terminal {
namespace {

// Writes the low eight bits of v as two lowercase hex digits, masking higher bits so callers can
// pass rgb >> 16 unmasked; 0x1a3 gives "a3".
void AppendHex2(std::string& out, int v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += kHex[v >> 4 & 15];
  out += kHex[v & 15];
}

// An empty field is rejected here, so the std::stoi calls below only see digit runs.
bool Digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// The text of an operating-system command's answer from after its number up to
// BEL, ESC \ or (rxvt-unicode 9.30) a lone ESC.
std::string_view OscBody(std::string_view s) { return s.substr(0, std::min(s.size(), s.find_first_of("\x1b\a"))); }

// Each mode the profile switches, with its index in Found::modes.
template <typename F>
void ForEachMode(const Profile& profile, F f) {
  // Visits modes in table order, so i indexes Found::modes, whose size is that of kModeSequences.
  for (size_t i = 0; i < std::size(kModeSequences); ++i)
    if (profile.modes & kModeSequences[i].mode) f(i, kModeSequences[i]);
}

// Modes the terminal did not report: saved (XTSAVE) or restored (XTRESTORE) as a group.
std::string UnreportedModes(const Changes& changes, char final) {
  std::string numbers;
  ForEachMode(*changes.profile, [&](size_t i, const ModeSequences& m) {
    // Reported modes are put back one by one; only unknown ones go into the group.
    if (changes.found.modes[i] != kUnknown) return;
    numbers += numbers.empty() ? "" : ";";
    numbers += std::to_string(m.number);
  });
  // With 1036 and 2004 unknown and final 's' this gives ESC [ ? 1036;2004 s; it is empty when
  // every mode was reported.
  return numbers.empty() ? "" : std::string(seq::kCsi) + "?" + numbers + final;
}

}  // namespace

// A null TERM counts as empty and gets the xterm profile; "rxvt-unicode-256color" contains "rxvt"
// and gets the rxvt profile.
const Profile& ProfileForTerm(const char* term) {
  std::string_view t = term ? term : "";
  if (t.starts_with("linux")) return kConsoleProfile;
  if (t.find("rxvt") != std::string_view::npos) return kRxvtProfile;
  return kXtermProfile;
}

std::string FoundQueries(const Profile& profile) {
  std::string out;
  // A terminal that never answers gets no queries, and the empty result tells the caller not to
  // ask.
  if (!profile.answers) return out;
  if (profile.palette == PaletteDialect::kOsc || profile.palette == PaletteDialect::kOscJoined) {
    // One entry a query: st 0.9 answers only the first of several.
    for (int i = 0; i < 16; ++i) out += "\x1b]4;" + std::to_string(i) + ";?" + std::string(seq::kSt);
    out += "\x1b]10;?\x1b\\\x1b]11;?\x1b\\";
  }
  ForEachMode(profile, [&](size_t, const ModeSequences& m) { out += "\x1b[?" + std::to_string(m.number) + "$p"; });
  // The cursor's visibility is asked last; its answer goes to Found::cursor_visible, not to modes.
  out += "\x1b[?" + std::to_string(kCursorVisibleMode) + "$p";
  return out;
}

void ReadFound(std::string_view answers, Found& found) {
  // Answers may be mixed with typed bytes, so each ESC is tried as a start and anything
  // unrecognised is skipped.
  for (size_t at = answers.find('\x1b'); at != std::string_view::npos; at = answers.find('\x1b', at + 1)) {
    std::string_view rest = answers.substr(at);
    if (rest.starts_with("\x1b]4;")) {
      std::string_view body = OscBody(rest.substr(4));
      size_t semicolon = body.find(';');
      if (semicolon == std::string_view::npos || !Digits(body.substr(0, semicolon))) continue;
      int index = std::stoi(std::string(body.substr(0, semicolon)));
      std::string_view value = body.substr(semicolon + 1);
      // Indexes of 16 and up and values that are not "rgb:" colours are ignored; the value is kept
      // as answered.
      if (index < 16 && ParseColourValue(value)) found.entries[static_cast<size_t>(index)] = value;
    } else if (rest.starts_with("\x1b]10;") || rest.starts_with("\x1b]11;")) {
      std::string_view value = OscBody(rest.substr(5));
      // rest[3] is the command's second digit: '0' for OSC 10 (foreground), '1' for OSC 11
      // (background).
      if (ParseColourValue(value)) (rest[3] == '0' ? found.foreground : found.background) = value;
    } else if (rest.starts_with("\x1b[?")) {
      // ESC [ ? number ; state $ y
      size_t end = rest.find("$y");
      // Without "$y" the body is empty, has no semicolon, and the answer is skipped.
      std::string_view body = rest.substr(3, end == std::string_view::npos ? 0 : end - 3);
      size_t semicolon = body.find(';');
      if (semicolon == std::string_view::npos || !Digits(body.substr(0, semicolon)) ||
          !Digits(body.substr(semicolon + 1)))
        continue;
      int number = std::stoi(std::string(body.substr(0, semicolon)));
      int state = std::stoi(std::string(body.substr(semicolon + 1, 1)));
      // The state must be exactly one digit from 0 to 4; "2004;2" gives number 2004 and kReset.
      if (state > kAlwaysReset || body.size() != semicolon + 2) continue;
      auto answered = static_cast<ModeState>(state);
      if (number == kCursorVisibleMode) found.cursor_visible = answered;
      for (size_t i = 0; i < std::size(kModeSequences); ++i)
        if (kModeSequences[i].number == number) found.modes[i] = answered;
    }
  }
}

std::string ModesOn(const Changes& changes) {
  std::string out = UnreportedModes(changes, 's');
  ForEachMode(*changes.profile, [&](size_t i, const ModeSequences& m) {
    ModeState was = changes.found.modes[i];
    // Modes reported as permanently set or reset cannot change, so they get no sequence; unknown
    // ones are still switched on.
    if (was != kAlwaysSet && was != kAlwaysReset) out += m.on;
  });
  return out;
}

// Two hex digits a component: 0x1080ff gives "rgb:10/80/ff".
void AppendRgb(std::string& out, uint32_t rgb) {
  out += "rgb:";
  AppendHex2(out, static_cast<int>(rgb >> 16));
  out += '/';
  AppendHex2(out, static_cast<int>(rgb >> 8));
  out += '/';
  AppendHex2(out, static_cast<int>(rgb));
}

void AppendPaletteEntry(std::string& out, const Profile& profile, int index, uint32_t rgb) {
  switch (profile.palette) {
    case PaletteDialect::kNone: return;
    case PaletteDialect::kConsole:
      out += seq::kConsoleSetPaletteEntry;
      // The console takes the index as one hex digit, so it is masked to 0-15.
      out += "0123456789abcdef"[index & 15];
      AppendHex2(out, static_cast<int>(rgb >> 16));
      AppendHex2(out, static_cast<int>(rgb >> 8));
      AppendHex2(out, static_cast<int>(rgb));
      return;
    case PaletteDialect::kOsc:
    case PaletteDialect::kOscJoined:
      out += seq::kSetPaletteEntry;
      out += std::to_string(index) + ";";
      AppendRgb(out, rgb);
      out += seq::kSt;
      return;
  }
}

std::string ColoursBack(const Changes& changes) {
  std::string out;
  const Found& found = changes.found;
  switch (changes.profile->palette) {
    case PaletteDialect::kNone: break;
    // The console's palette as it was read, or else its defaults.
    case PaletteDialect::kConsole:
      if (!changes.palette) break;
      // One unread entry makes a partial restore impossible, so the whole palette is reset
      // instead.
      if (std::any_of(found.entries.begin(), found.entries.end(), [](auto& e) { return e.empty(); })) {
        out += seq::kConsoleResetPalette;
        break;
      }
      for (int i = 0; i < 16; ++i)
        AppendPaletteEntry(out, *changes.profile, i,
                           ParseColourValue(found.entries[static_cast<size_t>(i)]).value_or(0));
      break;
    // Entry by entry: a bare OSC 104 is ignored by some (mlterm), and resets a theme set by hand.
    case PaletteDialect::kOsc:
    case PaletteDialect::kOscJoined:
      // When the palette was never changed, the loop body never runs.
      for (int i = 0; changes.palette && i < 16; ++i) {
        const std::string& was = found.entries[static_cast<size_t>(i)];
        out += was.empty() ? std::string(seq::kResetPaletteEntry) + std::to_string(i)
                           : std::string(seq::kSetPaletteEntry) + std::to_string(i) + ";" + was;
        out += seq::kSt;
      }
      if (changes.colours) {
        // Default colours that were never read are reset with OSC 110 and 111 instead.
        out += found.foreground.empty() ? "\x1b]110" : "\x1b]10;" + found.foreground;
        out += seq::kSt;
        out += found.background.empty() ? "\x1b]111" : "\x1b]11;" + found.background;
        out += seq::kSt;
      }
      break;
  }
  return out;
}

std::string RestoreSequence(const Changes& changes) {
  std::string out = ColoursBack(changes);
  out += seq::kResetAttributes;
  switch (changes.profile->cursor) {
    case CursorDialect::kNone: break;
    case CursorDialect::kDecscusr: out += seq::kDefaultCursor; break;
    case CursorDialect::kConsole: out += seq::kConsoleDefaultCursor; break;
  }
  // The cursor is shown unless the terminal reported it hidden; an unknown state also shows it.
  if (changes.found.cursor_visible != kReset) out += seq::kShowCursor;
  // Each mode as it was; one not reported goes to its default, then back to what was
  // saved where the terminal can restore it.
  ForEachMode(*changes.profile, [&](size_t i, const ModeSequences& m) {
    ModeState was = changes.found.modes[i];
    if (was == kSet) out += m.on;
    // An unknown mode goes off first, and the XTRESTORE below then brings back the value saved by
    // ModesOn where the terminal supports it.
    if (was == kReset || was == kUnknown) out += m.off;
  });
  out += UnreportedModes(changes, 'r');
  return out;
}

// "rgb:RRRR/GGGG/BBBB" (1 to 4 hex digits a component) as 8-bit components.
std::optional<uint32_t> ParseColourValue(std::string_view value) {
  if (!value.starts_with("rgb:")) return std::nullopt;
  value.remove_prefix(4);
  uint32_t rgb = 0;
  for (int c = 0; c < 3; ++c) {
    // The first two components end at '/', the last takes the rest.
    size_t end = c < 2 ? value.find('/') : value.size();
    if (end == std::string_view::npos || end == 0 || end > 4) return std::nullopt;
    unsigned v = 0;
    for (char h : value.substr(0, end)) {
      int d = h >= '0' && h <= '9'   ? h - '0'
              : h >= 'a' && h <= 'f' ? h - 'a' + 10
              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                     : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    unsigned max = (1u << (4 * end)) - 1;
    // Scales with rounding to 0-255: "ffff" gives 255, and the one-digit "8" gives (2040 + 7) / 15
    // = 136.
    rgb = rgb << 8 | (v * 255 + max / 2) / max;
    // The min lets the last component, which has no trailing '/', empty the view.
    value.remove_prefix(std::min(value.size(), end + 1));
  }
  return rgb;
}

}  // namespace terminal
