#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/terminal/keys.h"
#include "frontends/terminal/profile.h"

namespace {

using terminal::KeyDecoder;
using terminal::KeyDialect;
using terminal::PcKey;

std::vector<PcKey> Drain(KeyDecoder& d) {
  std::vector<PcKey> out(d.keys.begin(), d.keys.end());
  d.keys.clear();
  return out;
}

struct Case {
  KeyDialect family;
  std::string bytes;
  std::vector<PcKey> keys;
  bool waits = false;
};
constexpr bool W = true;

std::string Hex(const std::vector<PcKey>& keys) {
  std::string s;
  char buf[16];
  for (auto k : keys) {
    std::snprintf(buf, sizeof buf, "(%02X,%02X%s)", k.ch, k.scan, k.pasted ? ",pasted" : "");
    s += buf;
  }
  return s;
}

constexpr KeyDialect X = KeyDialect::kXterm, R = KeyDialect::kRxvt, L = KeyDialect::kLinux;
PcKey Ext(uint8_t scan) { return {0, scan}; }
PcKey Pasted(uint8_t ch, uint8_t scan) { return {ch, scan, true}; }

// ESC [ and 70 digits, then A: too long for a key, so Alt-[ and the rest as typed.
std::vector<PcKey> TooLong() {
  std::vector<PcKey> keys{Ext(0x1A)};
  keys.insert(keys.end(), 70, PcKey{'1', 0x02});
  keys.push_back({'A', 0x1E});
  return keys;
}

// An answer longer than any terminal gives is typing: Alt-], 4, ;, 300 zeros, Ctrl-G.
std::vector<PcKey> TooLongReply() {
  std::vector<PcKey> keys{Ext(0x1B), {'4', 0x05}, {';', 0x27}};
  keys.insert(keys.end(), 300, PcKey{'0', 0x0B});
  keys.push_back({7, 0x22});
  return keys;
}

// Every row is replayed twice, in one read and one byte per read; both must give its
// keys. Rows marked W wait for the Escape timeout; all others decode at once.
const std::vector<Case> kCases = {
    // xterm and tmux
    {X, "\x1bOP", {Ext(0x3B)}},
    {X, "\x1bOQ", {Ext(0x3C)}},
    {X, "\x1bOR", {Ext(0x3D)}},
    {X, "\x1bOS", {Ext(0x3E)}},
    {X, "\x1b[15~", {Ext(0x3F)}},
    {X, "\x1b[17~", {Ext(0x40)}},
    {X, "\x1b[18~", {Ext(0x41)}},
    {X, "\x1b[19~", {Ext(0x42)}},
    {X, "\x1b[20~", {Ext(0x43)}},
    {X, "\x1b[21~", {Ext(0x44)}},
    {X, "\x1b[23~", {Ext(0x85)}},
    {X, "\x1b[24~", {Ext(0x86)}},
    {X, "\x1b[1;2P", {Ext(0x54)}},
    {X, "\x1b[1;5P", {Ext(0x5E)}},
    {X, "\x1b[1;3P", {Ext(0x68)}},
    {X, "\x1b[1;2S", {Ext(0x57)}},
    {X, "\x1b[15;2~", {Ext(0x58)}},
    {X, "\x1b[21;2~", {Ext(0x5D)}},
    {X, "\x1b[21;5~", {Ext(0x67)}},
    {X, "\x1b[21;3~", {Ext(0x71)}},
    {X, "\x1b[21;7~", {Ext(0x71)}},
    {X, "\x1b[23;2~", {Ext(0x87)}},
    {X, "\x1b[24;2~", {Ext(0x88)}},
    {X, "\x1b[23;5~", {Ext(0x89)}},
    {X, "\x1b[24;5~", {Ext(0x8A)}},
    {X, "\x1b[23;3~", {Ext(0x8B)}},
    {X, "\x1b[24;3~", {Ext(0x8C)}},
    {X, "\x1b[A", {Ext(0x48)}},
    {X, "\x1b[B", {Ext(0x50)}},
    {X, "\x1b[C", {Ext(0x4D)}},
    {X, "\x1b[D", {Ext(0x4B)}},
    {X, "\x1bOA", {Ext(0x48)}},
    {X, "\x1bOD", {Ext(0x4B)}},
    {X, "\x1b[H", {Ext(0x47)}},
    {X, "\x1b[F", {Ext(0x4F)}},
    {X, "\x1b[1~", {Ext(0x47)}},
    {X, "\x1b[4~", {Ext(0x4F)}},
    {X, "\x1b[5~", {Ext(0x49)}},
    {X, "\x1b[6~", {Ext(0x51)}},
    {X, "\x1b[2~", {Ext(0x52)}},
    {X, "\x1b[3~", {Ext(0x53)}},
    {X, "\x1b[Z", {Ext(0x0F)}},
    {X, "\x1b[1;2A", {Ext(0x48)}},
    {X, "\x1b[1;5A", {Ext(0x8D)}},
    {X, "\x1b[1;3B", {Ext(0xA0)}},
    {X, "\x1b[1;5D", {Ext(0x73)}},
    {X, "\x1b[3;5~", {Ext(0x93)}},
    {X, "\x1b[5;5~", {Ext(0x84)}},
    // PuTTY's default function keys share the rxvt numbering
    {X, "\x1b[11~", {Ext(0x3B)}},
    {X, "\x1b[14~", {Ext(0x3E)}},
    // rxvt
    {R, "\x1b[11~", {Ext(0x3B)}},
    {R, "\x1b[12~", {Ext(0x3C)}},
    {R, "\x1b[13~", {Ext(0x3D)}},
    {R, "\x1b[14~", {Ext(0x3E)}},
    {R, "\x1b[21~", {Ext(0x44)}},
    {R, "\x1b[23~", {Ext(0x85)}},  // also its Shift-F1: the same bytes
    {R, "\x1b[24~", {Ext(0x86)}},
    {R, "\x1b[25~", {Ext(0x56)}},
    {R, "\x1b[34~", {Ext(0x5D)}},
    {R, "\x1b[23$", {Ext(0x87)}},
    {R, "\x1b[24$", {Ext(0x88)}},
    {R, "\x1b[11^", {Ext(0x5E)}},
    {R, "\x1b[23^", {Ext(0x89)}},
    {R, "\x1b[7~", {Ext(0x47)}},
    {R, "\x1b[8~", {Ext(0x4F)}},
    {R, "\x1b[a", {Ext(0x48)}},
    {R, "\x1bOa", {Ext(0x8D)}},
    {R, "\x1b\x1b[A", {Ext(0x98)}},
    {R, "\x1b\x1b[11~", {Ext(0x68)}},
    // the Linux console
    {L, "\x1b[[A", {Ext(0x3B)}},
    {L, "\x1b[[B", {Ext(0x3C)}},
    {L, "\x1b[[C", {Ext(0x3D)}},
    {L, "\x1b[[D", {Ext(0x3E)}},
    {L, "\x1b[[E", {Ext(0x3F)}},
    {L, "\x1b[17~", {Ext(0x40)}},
    {L, "\x1b[21~", {Ext(0x44)}},
    {L, "\x1b[23~", {Ext(0x85)}},
    {L, "\x1b[24~", {Ext(0x86)}},
    {L, "\x1b[25~", {Ext(0x54)}},  // Shift-F1 to Shift-F8 send F13-F20
    {L, "\x1b[34~", {Ext(0x5B)}},
    {L, "\x1b[1~", {Ext(0x47)}},
    {L, "\x1b[4~", {Ext(0x4F)}},
    {L, "\x1b[A", {Ext(0x48)}},
    // character keys, with their scan codes
    {X, "a", {{'a', 0x1E}}},
    {X, "A", {{'A', 0x1E}}},
    {X, "1", {{'1', 0x02}}},
    {X, " ", {{' ', 0x39}}},
    {X, "\r", {{13, 0x1C}}},
    {X, "\n", {{13, 0x1C}}},      // keypad Enter in tmux and alacritty
    {X, "\x1b[4h", {Ext(0x52)}},  // st's Insert and Delete with a numeric keypad
    {X, "\x1b[P", {Ext(0x53)}},
    {X, "\x1bOM", {{13, 0x1C}}},  // keypad Enter in application mode
    {X, "\x7f", {{8, 0x0E}}},
    {X, "\x08", {{8, 0x0E}}},
    {X, "\t", {{9, 0x0F}}},
    {X, "\x03", {{3, 0x2E}}},
    {X, "\x13", {{0x13, 0x1F}}},
    {X, "\x1a", {{0x1A, 0x2C}}},
    // Alt with a character: 0 and the scan code, never Escape
    {X, "\x1bq", {Ext(0x10)}},
    {X, "\x1bQ", {Ext(0x10)}},
    {X, "\x1bx", {Ext(0x2D)}},
    {X,
     "\x1b"
     "1",
     {Ext(0x78)}},
    {X,
     "\x1b"
     "0",
     {Ext(0x81)}},
    {R, "\x1bm", {Ext(0x32)}},
    {L, "\x1b\r", {Ext(0x1C)}},
    {X, "\x1b\x03", {Ext(0x2E)}},
    {X, "\x1b\x7f", {Ext(0x0E)}},
    // UTF-8 of characters the code page has; others, and its control-range glyphs, give nothing
    {X, "\xc3\xa9", {{0x82, 0}}},
    {X, "\xc3\xbc", {{0x81, 0}}},
    {X, "\xe2\x96\x91", {{0xB0, 0}}},
    {X, "\xc2\xa1", {{0xAD, 0}}},
    {X, "\xe2\x99\xa5", {}},
    {X, "\xe2\x86\x90", {}},
    {X, "\xe6\x97\xa5", {}},
    {X, "\xff", {}},
    // answers from the terminal, focus reports: never keys
    {X, "\x1b[?1;2c", {}},
    {X, "\x1b]4;0;rgb:0000/0000/0000\x1b\\", {}},
    {X, "\x1b]11;rgb:0/0/0\a", {}},
    {X, "\x1b[I", {}},
    {X, "\x1b[>0;276;0c", {}},
    // several keys in one read
    {X, "\x1b[A\x1b[B", {Ext(0x48), Ext(0x50)}},
    {X, "a\x1bOPb", {{'a', 0x1E}, Ext(0x3B), {'b', 0x30}}},
    {X, "\x1b[?1;2cq", {{'q', 0x10}}},
    {R, "\x1b]4;0;rgb:0000/0000/0000\x1b\x1b[?1;2cq", {{'q', 0x10}}},  // urxvt's answer ends in a lone ESC
    // a bracketed paste is typed text: no Escape, Enter, Ctrl-C or key sequences
    // (marked as pasted, so that only a field takes them)
    {X, "\x1b[200~hi\x1b[201~", {Pasted('h', 0x23), Pasted('i', 0x17)}},
    {X,
     "\x1b[200~a\x1b\r\nb\x03\r\n\x1b[201~x",
     {Pasted('a', 0x1E), Pasted(' ', 0x39), Pasted('b', 0x30), {'x', 0x2D}}},
    {X, "\x1b[200~\x1b[A\xc3\xa9\x1b[201~", {Pasted('[', 0x1A), Pasted('A', 0x1E), Pasted(0x82, 0)}},
    // prefixes left alone until the timeout
    {X, "\x1b", {{27, 0x01}}, W},
    {X, "\x1b\x1b", {{27, 0x01}, {27, 0x01}}, W},              // Escape pressed twice
    {X, "\x1bO", {Ext(0x18)}, W},                              // Alt-O, which begins SS3 sequences
    {X, "\x1b[", {Ext(0x1A)}, W},                              // Alt-[
    {X, "\x1b[1;", {Ext(0x1A), {'1', 0x02}, {';', 0x27}}, W},  // Alt-[, then typing
    {X, "\x1b]1", {Ext(0x1B), {'1', 0x02}}, W},                // Alt-] and a digit: no answer
    {X, "\x1b]1\r", {Ext(0x1B), {'1', 0x02}, {13, 0x1C}}},     // ... nor with Enter after it
    {X, "\x1b]1;a\x1bx", {Ext(0x1B), {'1', 0x02}, {';', 0x27}, {'a', 0x1E}, Ext(0x2D)}},
    // numbers far beyond any key's, and sequences beyond the longest a key sends
    {X, "\x1b[1;2147483648A", {}},
    {X, "\x1bO2147483648P", {}},
    {X, "\x1b[99999999999999999999~", {}},
    {X, "\x1b[" + std::string(70, '1') + "A", TooLong()},
    {X, "\x1b]4;" + std::string(300, '0') + "\a", TooLongReply()},
    // overlong forms and surrogates are no characters, typed or pasted
    {X, "\xe0\x80\x83", {}},
    {X, "\xe0\x80\x9b", {}},
    {X, "\xc0\x8d", {}},
    {X, "\xed\xa0\x80", {}},
    {X, "\xf4\x90\x80\x80", {}},
    {X,
     "\xe0"
     "a",
     {{'a', 0x1E}}},
    {X, "\x1b[200~\xe0\x80\x83\xe0\x80\x8d\xc1\x9b\x1b[201~", {}},
    {X, "\xc3", {}, W},  // half a character is dropped
};

void Replay(KeyDecoder& d, const Case& c, bool bytewise, std::vector<PcKey>& at_once) {
  const std::string& bytes = c.bytes;
  if (bytewise)
    for (char b : bytes) d.Feed(std::string_view(&b, 1), 1000);
  else
    d.Feed(bytes, 1000);
  at_once = Drain(d);
  d.Expire(1000 + terminal::kEscapeTimeoutMicros);
}

TEST(KeyDecoder, DecodesEachFamilysSequencesWholeAndByteByByte) {
  for (const Case& c : kCases) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(testing::Message() << "family " << static_cast<int>(c.family) << (bytewise ? " bytewise" : " whole")
                                      << " bytes " << testing::PrintToString(c.bytes));
      KeyDecoder d(c.family);
      std::vector<PcKey> at_once;
      Replay(d, c, bytewise, at_once);
      std::vector<PcKey> all = at_once;
      for (PcKey k : Drain(d)) all.push_back(k);
      EXPECT_EQ(Hex(all), Hex(c.keys));
      if (!c.waits) {
        EXPECT_EQ(Hex(at_once), Hex(c.keys)) << "held until the timeout";
      }
      EXPECT_EQ(d.Deadline(), UINT64_MAX) << "left waiting";
    }
  }
}

TEST(KeyDecoder, ModifiedFunctionKeysNeverActAsPlainOnes) {
  // Shift, Ctrl and Alt with F1-F12, in the xterm forms: none gives a scan code of F1-F10.
  for (int mods = 2; mods <= 8; ++mods) {
    for (const char* key : {"1;%dP", "1;%dQ", "15;%d~", "21;%d~", "23;%d~", "24;%d~"}) {
      char seq[32] = "\x1b[";
      std::snprintf(seq + 2, sizeof seq - 2, key, mods);
      KeyDecoder d(KeyDialect::kXterm);
      d.Feed(seq, 0);
      auto keys = Drain(d);
      ASSERT_EQ(keys.size(), 1u) << seq + 1;
      EXPECT_EQ(keys[0].ch, 0);
      EXPECT_FALSE(keys[0].scan >= 0x3B && keys[0].scan <= 0x44) << seq + 1;
      EXPECT_FALSE(keys[0].scan == 0x85 || keys[0].scan == 0x86) << seq + 1;
    }
  }
}

TEST(KeyDecoder, LoneEscapeAfterTheTimeout) {
  KeyDecoder d(KeyDialect::kXterm);
  d.Feed("\x1b", 1000);
  EXPECT_TRUE(d.keys.empty());
  EXPECT_EQ(d.Deadline(), 1000 + terminal::kEscapeTimeoutMicros);
  d.Expire(1000 + terminal::kEscapeTimeoutMicros - 1);
  EXPECT_TRUE(d.keys.empty());
  d.Expire(1000 + terminal::kEscapeTimeoutMicros);
  EXPECT_EQ(Hex(Drain(d)), Hex({{27, 0x01}}));
  EXPECT_EQ(d.Deadline(), UINT64_MAX);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheTimeout) {
  KeyDecoder d(KeyDialect::kXterm);
  d.Feed("\x1b", 0);
  d.Feed("[1;", 10000);
  d.Expire(20000);
  d.Feed("2P", 30000);
  EXPECT_EQ(Hex(Drain(d)), Hex({Ext(0x54)}));

  d.Feed("\xc3", 40000);  // a character split between reads
  d.Feed("\xa9", 41000);
  EXPECT_EQ(Hex(Drain(d)), Hex({{0x82, 0}}));
}

// Where the terminal reads and sends code page 437 itself, a byte from 0x80 up is
// that character, typed or pasted; elsewhere it must be UTF-8.
TEST(KeyDecoder, CodePage437BytesAreTheirCharacters) {
  struct Codeset {
    const char* name;
    terminal::Glyphs glyphs;
  };
  for (Codeset c :
       {Codeset{"UTF-8", terminal::Glyphs::kUtf8}, Codeset{"utf8", terminal::Glyphs::kUtf8},
        Codeset{"IBM437", terminal::Glyphs::kCp437}, Codeset{"CP437", terminal::Glyphs::kCp437},
        Codeset{"ANSI_X3.4-1968", terminal::Glyphs::kAscii}, Codeset{"ISO-8859-1", terminal::Glyphs::kAscii}})
    EXPECT_EQ(terminal::GlyphsForCodeset(c.name), c.glyphs) << c.name;

  KeyDecoder d(KeyDialect::kXterm, terminal::Glyphs::kCp437);
  d.Feed("\x82\xb0\x9b\x1b[A\x1b[200~\x81\r\x94\x1b[201~\xc3\xa9", 0);
  EXPECT_EQ(Hex(Drain(d)), Hex({{0x82, 0},
                                {0xB0, 0},
                                {0x9B, 0},
                                Ext(0x48),
                                Pasted(0x81, 0),
                                Pasted(' ', 0x39),
                                Pasted(0x94, 0),
                                {0xC3, 0},
                                {0xA9, 0}}));
  KeyDecoder utf8(KeyDialect::kXterm);
  utf8.Feed("\x82\xb0", 0);
  EXPECT_TRUE(Drain(utf8).empty()) << "stray bytes of UTF-8 type nothing";
}

TEST(KeyDecoder, PasteSplitAcrossReads) {
  KeyDecoder d(KeyDialect::kXterm);
  d.Feed("\x1b[200~ab\x1b[2", 0);
  d.Feed("01~\x1b", 1000);  // the end marker split; then a real Escape key
  d.Expire(1000 + terminal::kEscapeTimeoutMicros);
  EXPECT_EQ(Hex(Drain(d)), Hex({Pasted('a', 0x1E), Pasted('b', 0x30), {27, 0x01}}));
}

TEST(KeyDecoder, ProfileForTerm) {
  EXPECT_EQ(&terminal::ProfileForTerm("linux"), &terminal::kConsoleProfile);
  EXPECT_EQ(&terminal::ProfileForTerm("rxvt-unicode-256color"), &terminal::kRxvtProfile);
  EXPECT_EQ(&terminal::ProfileForTerm("xterm-256color"), &terminal::kXtermProfile);
  EXPECT_EQ(&terminal::ProfileForTerm("tmux-256color"), &terminal::kXtermProfile);
  EXPECT_EQ(&terminal::ProfileForTerm(nullptr), &terminal::kXtermProfile);
}

// In a locale of another 8-bit set (xterm under LANG=C or ISO-8859-1) é and ü arrive
// as single Latin-1 bytes, typed and pasted alike; code page 437 has both.
TEST(KeyDecoder, Latin1BytesInAnEightBitLocale) {
  KeyDecoder d(KeyDialect::kXterm, terminal::Glyphs::kAscii);
  d.Feed("\xe9\xfc\x1b[200~\xe9\x1b[201~", 0);
  EXPECT_EQ(Hex(Drain(d)), Hex({{0x82, 0}, {0x81, 0}, Pasted(0x82, 0)}));
}

}  // namespace
