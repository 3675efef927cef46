/*
 * Compiles the text notation described in song_compiler.h into module bytes, then runs the module
 * checker over the result. Parse reads the text line by line: tracks become flat cell lists, with
 * repeats expanded and includes copied at once; patterns keep, for each channel, the track uses to
 * layer; the order list keeps pattern names. Build then resolves those uses, merges the layers,
 * encodes every cell, fills the order list and adds implied break and speed effects. Source lines
 * are kept beside the bytes so that checker problems can be reported against the text. Any
 * notation error throws Fail, which CompileSong turns into its error string.
 */
#include "tools/song_compiler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "tools/song_checker.h"
#include "tools/song_shared.h"

namespace song_compiler {
namespace {

// Thrown for any notation error; line is the text line the message points at. CompileSong catches
// it and writes "name:line: what".
struct Fail {
  int line;
  std::string what;
};

// One row of a track before encoding. notes holds every chord voice until a pattern picks one,
// effect -1 means no effect, and line is the row's source line for messages.
struct Cell {
  enum Kind { kNone, kNotes, kOff, kInstr } kind = kNone;
  std::vector<int> notes;  // sounding MIDI numbers, one per voice
  int instr = 0;
  int effect = -1;
  int line = 0;
};

struct Track {
  std::vector<Cell> cells;
};

// One use of a track in a pattern or an include. voice -1 keeps whole chords, transpose is in
// semitones, and delay is the number of empty rows put in front.
struct Item {
  std::string track;
  int voice = -1;
  int transpose = 0;
  int delay = 0;
};

struct Pattern {
  std::string name;
  int line = 0;
  int rows = kRows;
  std::array<std::vector<Item>, kChannels> channels;
};

// Splits on whitespace, so any run of spaces or tabs separates tokens and empty input gives no
// tokens.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

// A letter or underscore first, then letters, digits or underscores, so "2x" and "a-b" are
// refused.
bool IsName(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char ch : s)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
  return true;
}

// The whole token must parse, so "12a" fails because stoi stops before the end. Any stoi exception
// becomes the same "must be a number" message. The range lo..hi is inclusive.
int Number(const std::string& s, int line, int lo, int hi, const std::string& what) {
  std::size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(s, &used);
  } catch (...) {
    used = 0;
  }
  if (used != s.size() || s.empty()) throw Fail{line, what + " must be a number, not \"" + s + "\""};
  if (v < lo || v > hi)
    throw Fail{line, what + " must be " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + s};
  return v;
}

// Exactly two hex digits, in either case: "C3" gives 195 and "c3" gives the same.
int HexByte(const std::string& s, int line) {
  if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
      !std::isxdigit(static_cast<unsigned char>(s[1])))
    throw Fail{line, "\"" + s + "\" is not a two-digit hex byte"};
  return std::stoi(s, nullptr, 16);
}

// A sounding note name such as C-4, F#3 or Bb2 -> MIDI number (C-4 = 60).
std::optional<int> ParseNote(const std::string& s) {
  // Only three-character names are accepted, so octaves 0 to 9 are all the notation can write.
  if (s.size() != 3) return std::nullopt;
  // A letter's index in this string is its semitone above C (C 0, D 2, E 4, F 5, G 7, A 9, B 11);
  // the spaces fill the black keys.
  static const std::string letters = "C D EF G A B";
  const auto at = letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))));
  // A leading space would match a gap at index 1, so it is refused explicitly.
  if (at == std::string::npos || s[0] == ' ') return std::nullopt;
  int pc = static_cast<int>(at);
  // A sharp or flat may push pc to -1 or 12, which simply crosses the octave: Cb4 gives 59, the
  // same as B-3.
  if (s[1] == '#')
    ++pc;
  else if (s[1] == 'b')
    --pc;
  else if (s[1] != '-')
    return std::nullopt;
  if (!std::isdigit(static_cast<unsigned char>(s[2]))) return std::nullopt;
  // Worked: C-4 gives (4+1)*12+0 = 60, F#3 gives 4*12+6 = 54, and Bb2 gives 3*12+10 = 46.
  return (s[2] - '0' + 1) * 12 + pc;
}

// The leading letters choose a named effect whose high nibble is combined with a 0..15 value, so
// "vol3" gives 0xC3 and "speed2" gives 0xF2. Anything else must be two hex digits, such as "F2".
int ParseEffect(const std::string& s, int line) {
  static const std::map<std::string, int> named = {{"vol", 0xC0}, {"car", 0xA0},  {"mod", 0xB0},  {"fb", 0x60},
                                                   {"up", 0x10},  {"down", 0x20}, {"speed", 0xF0}};
  if (s == "break") return 0x01;
  std::size_t i = 0;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  const auto it = named.find(s.substr(0, i));
  if (it != named.end() && i < s.size()) return it->second | Number(s.substr(i), line, 0, 15, "effect value");
  return HexByte(s, line);
}

class Compiler {
 public:
  // Keeps only a reference, so the text must outlive the Compiler.
  Compiler(const std::string& text) : text_(text) {}

  // Build needs everything Parse collected, and LineOf relies on cell_lines_, which only Build
  // fills.
  std::vector<uint8_t> Compile() {
    Parse();
    return Build();
  }
  // Where a checker problem should be reported.
  int LineOf(const Problem& p) const {
    if (p.pattern >= 0 && p.row >= 0 && p.channel >= 0 && p.pattern < static_cast<int>(cell_lines_.size())) {
      const int l = cell_lines_[p.pattern][p.row][p.channel];
      if (l) return l;
    }
    if (p.pattern >= 0 && p.pattern < static_cast<int>(patterns_.size())) return patterns_[p.pattern].line;
    if (p.position >= 0 && order_line_) return order_line_;
    return 1;
  }
  // Tracks written and never played, reached from no pattern.
  std::vector<std::string> Unplayed() const {
    // Walks the uses graph depth-first from the key "", which holds what patterns play, and
    // follows includes transitively. A track used only by an unplayed track is therefore unplayed
    // too.
    std::set<std::string> played;
    std::vector<std::string> todo;
    if (const auto patterns = uses_.find(""); patterns != uses_.end())
      todo.assign(patterns->second.begin(), patterns->second.end());
    while (!todo.empty()) {
      const std::string t = todo.back();
      todo.pop_back();
      // The insert result skips tracks already visited; tracks that include nothing have no uses_
      // entry.
      if (!played.insert(t).second || !uses_.count(t)) continue;
      todo.insert(todo.end(), uses_.at(t).begin(), uses_.at(t).end());
    }
    std::vector<std::pair<int, std::string>> unplayed;
    for (const auto& [name, line] : line_of_track_)
      if (!played.count(name)) unplayed.push_back({line, name});
    // Sorting the (line, name) pairs lists warnings in text order.
    std::sort(unplayed.begin(), unplayed.end());
    std::vector<std::string> out;
    for (const auto& [line, name] : unplayed)
      out.push_back(std::to_string(line) + ": track " + name + " is never played");
    return out;
  }

 private:
  void Parse() {
    std::istringstream in(text_);
    std::string line;
    int lineno = 0;
    // Says which block takes lines that start with no keyword. Head directives reset it to kHead,
    // so a bare line after them is an unknown directive.
    enum { kHead, kTrack, kPattern, kOrder } block = kHead;
    Pattern* pattern = nullptr;
    // A stack of cell lists with their opening lines: the bottom entry is the track body and each
    // '[' pushes one more.
    std::vector<std::pair<std::vector<Cell>, int>> groups;  // open [ ... ] groups
    while (std::getline(in, line)) {
      ++lineno;
      // '#' starts a comment only as a word's first character, so F#3 is a note
      std::size_t hash = 0;
      // Skips every '#' that follows a non-space. In "C-4 F#3 # lead" the sharp is kept and the
      // last '#' cuts the line; a '#' in column 0 stops the loop with hash 0, which empties the
      // line.
      while ((hash = line.find('#', hash)) != std::string::npos && hash > 0 &&
             !std::isspace(static_cast<unsigned char>(line[hash - 1])))
        ++hash;
      const std::string code = line.substr(0, hash);
      std::vector<std::string> t = Split(code);
      if (t.empty()) continue;
      const std::string& key = t[0];
      // The title text is only checked for quotes, not stored; a single quote mark makes q1 equal
      // q2.
      if (key == "title") {
        const auto q1 = code.find('"'), q2 = code.rfind('"');
        if (q1 == std::string::npos || q2 == q1) throw Fail{lineno, "title needs a quoted text"};
        block = kHead;
      } else if (key == "patterns" || key == "orders") {
        if (t.size() != 2) throw Fail{lineno, key + " needs one number"};
        (key == "patterns" ? want_patterns_ : want_orders_) = Number(t[1], lineno, 1, 50, key);
        block = kHead;
      } else if (key == "ticks") {
        if (t.size() < 2 || t.size() > 3) throw Fail{lineno, "ticks needs one or two numbers of ticks a row"};
        // A later ticks line replaces an earlier one.
        ticks_.clear();
        // "default": the player's own speed, with no speed effect written (modules from a tracker)
        ticks_default_ = t.size() == 2 && t[1] == "default";
        for (std::size_t i = 1; i < t.size() && !ticks_default_; ++i)
          ticks_.push_back(Number(t[i], lineno, 1, 16, "ticks a row"));
        block = kHead;
      } else if (key == "patch") {
        // Tokens: keyword, name, slot, then twelve bytes, which are stored at 12 times the slot in
        // the instrument bank.
        if (t.size() != 15) throw Fail{lineno, "patch needs a name, a slot and 12 hex bytes"};
        if (!IsName(t[1])) throw Fail{lineno, "\"" + t[1] + "\" is not a name"};
        if (patches_.count(t[1])) throw Fail{lineno, "patch " + t[1] + " is defined twice"};
        const int slot = Number(t[2], lineno, 0, 127, "patch slot");
        for (const auto& [n, s] : patches_)
          if (s == slot) throw Fail{lineno, "slot " + t[2] + " already holds patch " + n};
        patches_[t[1]] = slot;
        bool any = false;
        for (int i = 0; i < 12; ++i) {
          instruments_[12 * slot + i] = static_cast<uint8_t>(HexByte(t[3 + i], lineno));
          any = any || instruments_[12 * slot + i];
        }
        if (!any) throw Fail{lineno, "patch " + t[1] + " is all zero and would be silent"};
        block = kHead;
      } else if (key == "track") {
        // The previous track is stored before a new one begins.
        CloseTrack(groups);
        if (t.size() < 2 || !IsName(t[1])) throw Fail{lineno, "track needs a name"};
        if (tracks_.count(t[1])) throw Fail{lineno, "track " + t[1] + " is defined twice"};
        // The entry exists before the body is read, so a self-include is caught by name in
        // TrackLine rather than reported as an unknown track.
        tracks_[t[1]] = Track{};
        line_of_track_[t[1]] = lineno;
        current_user_ = t[1];
        groups.clear();
        groups.push_back({{}, lineno});
        track_name_ = t[1];
        block = kTrack;
        TrackLine(std::vector<std::string>(t.begin() + 2, t.end()), lineno, groups);
      } else if (key == "pattern") {
        CloseTrack(groups);
        pattern = StartPattern(t, lineno);
        // Uses recorded under "" are the roots that Unplayed starts from.
        current_user_.clear();  // what patterns play
        block = kPattern;
      } else if (key == "order") {
        CloseTrack(groups);
        if (order_line_) throw Fail{lineno, "only one order list"};
        order_line_ = lineno;
        // Index 1 skips the keyword; following lines continue the list in the kOrder block.
        AddOrders(t, 1, lineno);
        block = kOrder;
      } else if (block == kTrack) {
        TrackLine(t, lineno, groups);
      } else if (block == kPattern) {
        PatternLine(*pattern, t, lineno);
      } else if (block == kOrder) {
        AddOrders(t, 0, lineno);
      } else {
        throw Fail{lineno, "unknown directive \"" + key + "\""};
      }
    }
    // Stores the last track when the text ends inside it.
    CloseTrack(groups);
    // Zero means never given, because Number accepts only 1 to 50 here.
    if (!want_patterns_) throw Fail{lineno, "the song must say how many patterns it has (patterns N)"};
    if (!want_orders_) throw Fail{lineno, "the song must say how many order entries it has (orders N)"};
    if (ticks_.empty() && !ticks_default_) throw Fail{lineno, "the song must set its speed (ticks N)"};
    if (!order_line_) throw Fail{lineno, "the song has no order list"};
    end_line_ = lineno;
  }

  void CloseTrack(std::vector<std::pair<std::vector<Cell>, int>>& groups) {
    // Empty when no track is open, so each directive may call this without harm.
    if (groups.empty()) return;
    if (groups.size() > 1) throw Fail{groups.back().second, "'[' is never closed"};
    Track& tr = tracks_[track_name_];
    tr.cells = std::move(groups[0].first);
    if (tr.cells.size() > kRows)
      throw Fail{groups[0].second,
                 "track " + track_name_ + " has " + std::to_string(tr.cells.size()) + " rows; a pattern has 64"};
    groups.clear();
  }

  // Each token is one or more rows. '[' must stand alone as a token, and ']' may be followed by *N
  // or xN with N from 1 to 64: "[ C-4 . ]*4" gives eight rows.
  void TrackLine(const std::vector<std::string>& t, int line, std::vector<std::pair<std::vector<Cell>, int>>& groups) {
    for (const std::string& tok : t) {
      if (tok == "[") {
        groups.push_back({{}, line});
      } else if (tok[0] == ']') {
        // The bottom group is the track body, so a ']' needs at least one '[' above it.
        if (groups.size() < 2) throw Fail{line, "']' without '['"};
        int times = 1;
        if (tok.size() > 1) {
          if (tok[1] != '*' && tok[1] != 'x') throw Fail{line, "write a repeat as ]*N"};
          times = Number(tok.substr(2), line, 1, 64, "repeat count");
        }
        std::vector<Cell> body = std::move(groups.back().first);
        groups.pop_back();
        for (int i = 0; i < times; ++i) Append(groups.back().first, body, line);
      } else if (tok[0] == '{') {
        // The include is expanded now, with its voice and transposition applied, from a track that
        // is already closed and defined earlier in the text.
        if (tok.back() != '}') throw Fail{line, "write an included track as {name} or {name+N}"};
        const Item it = ParseItem(tok.substr(1, tok.size() - 2), line);
        if (it.track == track_name_) throw Fail{line, "track " + it.track + " includes itself"};
        Append(groups.back().first, Resolve(it, line), line);
      } else {
        Append(groups.back().first, {ParseCell(tok, line)}, line);
      }
    }
  }

  // Throws as soon as the track passes kRows, even when the overflow comes from inside a repeat.
  void Append(std::vector<Cell>& to, const std::vector<Cell>& cells, int line) {
    to.insert(to.end(), cells.begin(), cells.end());
    if (to.size() > kRows) throw Fail{line, "track " + track_name_ + " is longer than 64 rows"};
  }

  Cell ParseCell(const std::string& tok, int line) {
    Cell c;
    c.line = line;
    std::string main = tok;
    // Only the first ':' splits the token; an empty note part, as in ":F2", gives an effect-only
    // row.
    const auto colon = tok.find(':');
    if (colon != std::string::npos) {
      main = tok.substr(0, colon);
      c.effect = ParseEffect(tok.substr(colon + 1), line);
    }
    if (main.empty() || main == "." || main == ".." || main == "..." || main == "---") return c;
    if (main == "===" || main == "off") {
      c.kind = Cell::kOff;
      return c;
    }
    if (main[0] == '@') {
      const auto it = patches_.find(main.substr(1));
      if (it == patches_.end()) throw Fail{line, "no patch named \"" + main.substr(1) + "\""};
      // Build writes the instrument slot into the cell's second byte, the byte an effect would
      // use.
      if (c.effect >= 0) throw Fail{line, "an instrument change cell cannot carry an effect"};
      c.kind = Cell::kInstr;
      c.instr = it->second;
      return c;
    }
    c.kind = Cell::kNotes;
    // The notes are split on '/', one per voice: "C-4/E-4/G-4" gives {60, 64, 67}.
    std::size_t start = 0;
    while (true) {
      const auto slash = main.find('/', start);
      const std::string n = main.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      const auto midi = ParseNote(n);
      if (!midi) throw Fail{line, "\"" + n + "\" is not a note (write C-4, C#4 or Db4) in \"" + tok + "\""};
      c.notes.push_back(*midi);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return c;
  }

  // name[.voice][+N|-N][>N]
  Item ParseItem(const std::string& s, int line) {
    // The parts must come in order: "pads.0+2>3" is track pads, voice 0, up two semitones, three
    // rows late.
    Item it;
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    it.track = s.substr(0, i);
    if (i < s.size() && s[i] == '.') {
      std::size_t j = ++i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      it.voice = Number(s.substr(i, j - i), line, 0, 8, "voice");
      i = j;
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      std::size_t j = i + 1;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      it.transpose = Number(s.substr(i + 1, j - i - 1), line, 0, 96, "transposition");
      if (s[i] == '-') it.transpose = -it.transpose;
      i = j;
    }
    // A delay must come last; nothing may follow its number.
    if (i < s.size() && s[i] == '>') {
      it.delay = Number(s.substr(i + 1), line, 1, 63, "delay");
      i = s.size();
    }
    if (i != s.size() || !IsName(it.track))
      throw Fail{line, "\"" + s + "\" is not a track use (name, name.voice, name+semitones, name>rows)"};
    if (!tracks_.count(it.track)) throw Fail{line, "no track named \"" + it.track + "\""};
    // Records the use for Unplayed, under the current track, or under "" when inside a pattern.
    uses_[current_user_].insert(it.track);
    return it;
  }

  // A track's cells for one channel: chosen voice, transposed.
  std::vector<Cell> Resolve(const Item& it, int line) {
    // Works on a copy, so the stored track is never changed.
    std::vector<Cell> cells = tracks_.at(it.track).cells;
    for (Cell& c : cells) {
      if (c.kind != Cell::kNotes) continue;
      // When the chord is smaller than the chosen voice, the row becomes empty and the previous
      // note rings on.
      if (it.voice >= 0) {
        if (it.voice < static_cast<int>(c.notes.size()))
          c.notes = {c.notes[it.voice]};
        else
          c.notes.clear();
      }
      for (int& n : c.notes) {
        n += it.transpose;
        // The stored byte is the MIDI number minus 12 and must be 1 to 0x60. Transposing C-4 (60)
        // up 5 stores 53.
        if (n - 12 < 1 || n - 12 > 0x60)
          throw Fail{c.line, NoteName(n) + " (track " + it.track + " used on line " + std::to_string(line) +
                                 ") is outside C#0..C-8"};
      }
      if (c.notes.empty()) c.kind = Cell::kNone;
    }
    return cells;
  }

  // Options come in name-value pairs and are applied left to right, so "rows 32 like a" ends with
  // a's row count.
  Pattern* StartPattern(const std::vector<std::string>& t, int line) {
    if (t.size() < 2 || !IsName(t[1])) throw Fail{line, "pattern needs a name"};
    for (const Pattern& p : patterns_)
      if (p.name == t[1]) throw Fail{line, "pattern " + t[1] + " is defined twice"};
    Pattern p;
    p.name = t[1];
    p.line = line;
    for (std::size_t i = 2; i < t.size(); i += 2) {
      if (i + 1 >= t.size()) throw Fail{line, "\"" + t[i] + "\" needs a value"};
      if (t[i] == "like") {
        bool found = false;
        for (const Pattern& o : patterns_)
          if (o.name == t[i + 1]) p.channels = o.channels, p.rows = o.rows, found = true;
        if (!found) throw Fail{line, "no earlier pattern named \"" + t[i + 1] + "\""};
      } else if (t[i] == "rows") {
        p.rows = Number(t[i + 1], line, 1, 64, "rows");
      } else {
        throw Fail{line, "unknown pattern option \"" + t[i] + "\""};
      }
    }
    // The returned pointer is used only until the next "pattern" line, the only place that appends
    // to patterns_.
    patterns_.push_back(p);
    // pattern_lines_ grows alongside patterns_; a zero entry means that channel has no line in
    // this pattern.
    pattern_lines_.emplace_back();
    return &patterns_.back();
  }

  void PatternLine(Pattern& p, const std::vector<std::string>& t, int line) {
    // The last pattern pushed is always the one being written, so back() is its record.
    const int ch = Number(t[0], line, 0, 8, "channel");
    std::vector<Item>& items = p.channels[ch];
    // A second line for the channel would silently drop the first one's notes.
    if (const int first = pattern_lines_.back()[ch])
      throw Fail{line, "channel " + t[0] + " is already given on line " + std::to_string(first) +
                           "; layer tracks on one line with '&'"};
    // Drops items copied by "like" for this channel.
    items.clear();
    pattern_lines_.back()[ch] = line;
    if (t.size() == 2 && t[1] == "-") return;
    // Tracks sit at odd token positions and '&' at even ones: "4 lead & fill" is t[1] lead, t[2]
    // &, t[3] fill.
    for (std::size_t i = 1; i < t.size(); ++i) {
      if (i % 2 == 0) {
        if (t[i] != "&") throw Fail{line, "join layered tracks with '&'"};
        continue;
      }
      items.push_back(ParseItem(t[i], line));
    }
    if (items.empty()) throw Fail{line, "channel " + t[0] + " needs a track (or '-')"};
  }

  void AddOrders(const std::vector<std::string>& t, std::size_t from, int line) {
    for (std::size_t i = from; i < t.size(); ++i) orders_.push_back({t[i], line});
  }

  std::vector<uint8_t> Build() {
    const int np = static_cast<int>(patterns_.size());
    if (np != want_patterns_)
      throw Fail{
          np ? patterns_.back().line : end_line_,
          "the song has " + std::to_string(np) + " patterns but says patterns " + std::to_string(want_patterns_)};
    if (static_cast<int>(orders_.size()) != want_orders_)
      throw Fail{order_line_, "the order list has " + std::to_string(orders_.size()) +
                                  " entries but the song says orders " + std::to_string(want_orders_)};
    if (orders_.size() > kMaxOrders) throw Fail{order_line_, "at most 50 order entries"};
    // Layout: the instrument bank and order list come before the patterns, each pattern taking
    // kPatternSize bytes.
    std::vector<uint8_t> m(kPatternStart + kPatternSize * np, 0);
    std::copy(instruments_.begin(), instruments_.end(), m.begin());
    // All 51 order bytes start as 0xFF, so even 50 entries leave the end marker after them.
    for (int i = 0; i < 51; ++i) m[kOrderStart + i] = 0xFF;
    for (std::size_t i = 0; i < orders_.size(); ++i) {
      int found = -1;
      for (int p = 0; p < np; ++p)
        if (patterns_[p].name == orders_[i].first) found = p;
      if (found < 0) throw Fail{orders_[i].second, "no pattern named \"" + orders_[i].first + "\""};
      m[kOrderStart + i] = static_cast<uint8_t>(found);
    }
    cell_lines_.assign(np, {});
    for (int p = 0; p < np; ++p) {
      const Pattern& pat = patterns_[p];
      uint8_t* base = &m[kPatternStart + kPatternSize * p];
      for (int c = 0; c < kChannels; ++c) {
        std::vector<Cell> cells;
        // Messages for a channel with no line of its own, such as one copied by "like", point at
        // the pattern header.
        const int at = pattern_lines_[p][c] ? pattern_lines_[p][c] : pat.line;
        for (const Item& it : pat.channels[c]) {
          std::vector<Cell> layer = Resolve(it, at);
          if (it.delay) {
            // a delayed copy (an echo) loses what falls past the pattern's end
            layer.insert(layer.begin(), it.delay, Cell{});
            if (static_cast<int>(layer.size()) > pat.rows) layer.resize(pat.rows);
          }
          // Later layers override earlier ones only where they write something. A note, off or
          // instrument replaces the row's content, and an effect replaces only the effect, so a
          // lead's effect stays on rows where fill has none.
          if (cells.size() < layer.size()) cells.resize(layer.size());
          for (std::size_t r = 0; r < layer.size(); ++r) {
            if (layer[r].kind != Cell::kNone) {
              cells[r].kind = layer[r].kind, cells[r].notes = layer[r].notes, cells[r].instr = layer[r].instr;
              cells[r].line = layer[r].line;
            }
            if (layer[r].effect >= 0) cells[r].effect = layer[r].effect, cells[r].line = layer[r].line;
          }
        }
        // Rows past the end are allowed only when empty, so a 64-row track can play in a 48-row
        // pattern if it is silent from row 48 on.
        if (static_cast<int>(cells.size()) > pat.rows) {
          for (std::size_t r = pat.rows; r < cells.size(); ++r)
            if (cells[r].kind != Cell::kNone || cells[r].effect >= 0)
              throw Fail{at, "channel " + std::to_string(c) + " has notes after the pattern's last row (rows " +
                                 std::to_string(pat.rows) + ")"};
        }
        for (std::size_t r = 0; r < cells.size() && static_cast<int>(r) < pat.rows; ++r) {
          const Cell& cell = cells[r];
          if (cell.kind == Cell::kNotes && cell.notes.size() > 1)
            throw Fail{cell.line, "a chord needs a voice: use the track as name.0, name.1 ..."};
          // Cells are stored row by row, nine channels to a row and two bytes to a cell.
          uint8_t* b = base + (9 * r + c) * 2;
          // Note bytes: C-4 (60) is stored as 48; a key-off is 0x7F. An instrument change sets bit
          // 0x80 and puts the slot in the second byte.
          if (cell.kind == Cell::kNotes) b[0] = static_cast<uint8_t>(cell.notes[0] - 12);
          if (cell.kind == Cell::kOff) b[0] = 0x7F;
          if (cell.kind == Cell::kInstr) b[0] = 0x80, b[1] = static_cast<uint8_t>(cell.instr);
          if (cell.effect >= 0) b[1] = static_cast<uint8_t>(cell.effect);
          cell_lines_[p][r][c] = cell.line;
        }
      }
      // A short pattern ends with a break (0x01) on its last row.
      if (pat.rows < kRows) PutEffect(base, p, pat.rows - 1, 0x01, true);
    }
    // speed: on row 0 of the first position, or on every row for a groove
    if (ticks_default_) {
      // the player's own speed: nothing to write
    } else if (ticks_.size() == 1) {
      // Speed goes on row 0 of the pattern at the first order position: ticks 3 gives 0xF2. The
      // order list always has at least one entry, since orders must be 1 or more.
      PutEffect(&m[kPatternStart + kPatternSize * m[kOrderStart]], m[kOrderStart], 0, 0xF0 | (ticks_[0] - 1), false);
    } else {
      // Groove: even rows take the first value and odd rows the second, so "ticks 3 2" writes F2,
      // F1, F2, and so on.
      for (int p = 0; p < np; ++p)
        for (int r = 0; r < patterns_[p].rows; ++r)
          PutEffect(&m[kPatternStart + kPatternSize * p], p, r, 0xF0 | (ticks_[r % 2] - 1), false);
    }
    return m;
  }

  // Writes an effect the notation implies (break, speed) into a free effect
  // cell of the row; a row that already sets the speed keeps its own.
  void PutEffect(uint8_t* base, int p, int r, int effect, bool is_break) {
    for (int c = 0; c < kChannels; ++c) {
      const uint8_t* b = base + (9 * r + c) * 2;
      // Instrument-change cells are skipped, since their second byte holds a slot. Any existing Fx
      // counts as a speed, and 01 counts as a break.
      if (!(b[0] & 0x80) && ((!is_break && (b[1] >> 4) == 0xF) || (is_break && b[1] == 0x01))) return;
    }
    for (int c = 0; c < kChannels; ++c) {
      uint8_t* b = base + (9 * r + c) * 2;
      // The first channel whose effect byte is zero takes the effect; a row with none free is an
      // error at the pattern header.
      if (!(b[0] & 0x80) && b[1] == 0) {
        b[1] = static_cast<uint8_t>(effect);
        return;
      }
    }
    throw Fail{patterns_[p].line, "row " + std::to_string(r) + " of pattern " + patterns_[p].name +
                                      " has no free effect cell for its " + (is_break ? "break" : "speed")};
  }

  const std::string& text_;
  // Zero means not given, since every real value is at least 1.
  int want_patterns_ = 0, want_orders_ = 0, order_line_ = 0, end_line_ = 0;
  std::vector<int> ticks_;
  bool ticks_default_ = false;
  std::map<std::string, int> patches_;
  std::array<uint8_t, kInstrumentBankBytes> instruments_{};
  std::map<std::string, Track> tracks_;
  std::string track_name_;
  std::vector<Pattern> patterns_;
  // For each pattern, the line of each channel's line, or 0.
  std::vector<std::array<int, kChannels>> pattern_lines_;
  std::vector<std::pair<std::string, int>> orders_;
  // For each pattern, row and channel, the source line of the encoded cell, or 0; used by LineOf.
  std::vector<std::array<std::array<int, kChannels>, kRows>> cell_lines_;
  std::map<std::string, int> line_of_track_;
  std::string current_user_;                           // the track being written; "" in patterns
  std::map<std::string, std::set<std::string>> uses_;  // who includes or plays which tracks
};

}  // namespace

bool CompileSong(const std::string& text, const std::string& name, std::vector<uint8_t>& module, std::string& error,
                 std::vector<std::string>* warnings) {
  Compiler c(text);
  try {
    std::vector<uint8_t> m = c.Compile();
    // Warnings are added before the checker runs, so they are reported even when the checker then
    // refuses the module.
    if (warnings)
      for (const std::string& w : c.Unplayed()) warnings->push_back(name + ":" + w);
    const std::vector<Problem> problems = CheckModule(m.data(), m.size());
    if (!problems.empty()) {
      error.clear();
      for (const Problem& p : problems) error += name + ":" + std::to_string(c.LineOf(p)) + ": " + p.what + "\n";
      // Drops the last newline; problems is not empty, so error is not empty either.
      error.pop_back();
      return false;
    }
    // module is written only on success and is left untouched on any failure.
    module = std::move(m);
    return true;
  } catch (const Fail& f) {
    error = name + ":" + std::to_string(f.line) + ": " + f.what;
    return false;
  }
}

}  // namespace song_compiler
