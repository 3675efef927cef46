/*
 * Checks the text-screen toolkit against the headless front end: each test runs code inside a
 * headless::Session, then reads back the emulated screen's characters and attributes, or asserts
 * from inside the run. WriteAt is checked for running onto the next row, for leaving the console
 * cursor and attribute untouched, and for staying inside screen memory. PadCentre, UpCase, the
 * cursor calls, key polling and WriteColourCoded are checked against tables of cases.
 */
#include <gtest/gtest.h>

#include "frontends/headless/headless.h"
#include "platform/pc.h"
#include "toolkit/colour_text.h"
#include "toolkit/screen.h"

namespace {

using toolkit::PadCentre;
using toolkit::WriteAt;

TEST(WriteAt, RunsOnIntoTheNextRowAndLeavesCursorAndAttributeAlone) {
  headless::Session s;
  s.Run([] {
    toolkit::InitScreenUnit();
    pc::ConsoleAttribute() = 0x1E;
    toolkit::SetCursorPos(10, 5);
    // Column 78 leaves room for three letters on row 1, so the remaining "LO" continues at columns
    // 1 and 2 of row 2.
    WriteAt(78, 1, 0x4F, "HELLO");
    WriteAt(1, 3, 0x4F, "");
    // Written through the console after both WriteAt calls, so it shows whether the cursor set to
    // (10,5) and the attribute 0x1E survived them.
    pc::ConsoleWrite("x");
  });
  EXPECT_EQ(s.Text(78, 1, 3), "HEL");
  EXPECT_EQ(s.Text(1, 2, 2), "LO");
  EXPECT_EQ(s.Attr(2, 2), 0x4F);
  // The empty string writes nothing, so row 3 stays blank.
  EXPECT_EQ(s.Row(3), std::string(80, ' '));
  EXPECT_EQ(s.Char(10, 5), 'x');
  EXPECT_EQ(s.Attr(10, 5), 0x1E);
}

TEST(WriteAt, NeverReachesOutsideTheSegment) {
  headless::Session s;
  s.Run([] {
    toolkit::InitScreenUnit();
    WriteAt(255, 255, 0x07, std::string(255, 'x'));  // far past the screen: lands nowhere visible
  });
  EXPECT_EQ(s.Row(25), std::string(80, ' '));
}

TEST(PadCentre, PutsTheOddBlankOnTheRight) {
  struct Case {
    std::string s;
    int width;
    std::string want;
  } cases[] = {
      {"ab", 5, ".ab.."},
      {"abcde", 5, "abcde"},
      {"", 3, "..."},
      {"abcdef", 4, "abcd"},
  };
  // For "ab" at width 5 the three blanks split one left, two right; a string longer than the width
  // is cut to the width.
  for (const auto& c : cases) EXPECT_EQ(PadCentre(c.s, static_cast<uint8_t>(c.width), '.'), c.want) << c.s;
  std::string title = PadCentre("cALL oNE oF tHESE HQs 2 dELIVER tHE fORM(s)", 80, ' ');
  // The title is 43 characters, leaving 37 blanks: 18 go on the left, so its first letter sits at
  // index 18.
  EXPECT_EQ(title.find('c'), 18u);                            // column 19
  // Likewise 79 - 9 = 70 blanks, 35 on the left.
  EXPECT_EQ(PadCentre("CODER.ANS", 79, ' ').find('C'), 35u);  // column 36
}

TEST(UpCase, LettersAndTheEightAccentedOnes) {
  const std::pair<uint8_t, uint8_t> cases[] = {{'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {0x84, 0x8E},
                                               {0x81, 0x9A}, {0x94, 0x99}, {0x86, 0x8F}, {0x91, 0x92}, {0x82, 0x90},
                                               {0xA4, 0xA5}, {0x87, 0x80}, {0x85, 0x85}, {0xE1, 0xE1}};
  // Eight bytes above 0x7F map to another byte; 0x85 and 0xE1, like digits and capitals, come back
  // unchanged.
  for (auto [in, out] : cases) EXPECT_EQ(toolkit::UpCase(in), out) << int(in);
}

TEST(Cursor, ShapesAndPositions) {
  headless::Session s;
  s.Run([] {
    // 0x2000 hides the cursor and 0x0607 brings it back.
    toolkit::SetCursorShape(0x2000);
    EXPECT_FALSE(pc::CursorVisible());
    toolkit::SetCursorShape(0x0607);
    EXPECT_TRUE(pc::CursorVisible());
    toolkit::SetCursorPos(17, 9);
    EXPECT_EQ(toolkit::CursorColumn(), 17);
    EXPECT_EQ(toolkit::CursorRow(), 9);
  });
}

TEST(Keys, KeyPressedStaysTrueUntilReadAndZeroWaitReturnsAtOnce) {
  headless::Session s;
  s.Key('q');
  s.Run([] {
    uint64_t t = pc::NowMicros();
    toolkit::WaitMilliseconds(0);
    // A zero wait must not advance the headless clock at all.
    EXPECT_EQ(pc::NowMicros(), t);
    toolkit::WaitMilliseconds(5);
    // KeyPressed only peeks: asking twice leaves the key queued for ReadKey.
    EXPECT_TRUE(toolkit::KeyPressed());
    EXPECT_TRUE(toolkit::KeyPressed());
    EXPECT_EQ(toolkit::ReadKey(), 'q');
    EXPECT_FALSE(toolkit::KeyPressed());
  });
}

// What WriteColourCoded leaves on row 1 from column 1: text and attributes.
struct Coded {
  std::string text;
  std::vector<uint8_t> attrs;
  // A trailing code can change this without writing any character.
  uint8_t final_attr;
};

Coded RunCoded(const std::string& s, uint8_t before = 0x07) {
  headless::Session h;
  Coded out;
  h.Run([&] {
    pc::ConsoleAttribute() = before;
    pc::ConsoleGoto(1, 1);
    toolkit::WriteColourCoded(s);
    out.final_attr = pc::ConsoleAttribute();
    // Writing starts at column 1, row 1, so the zero-based column afterwards is the count of
    // characters written, and text and attributes are read over exactly that span.
    int n = pc::CursorColumn0();
    out.text = h.Text(1, 1, n);
    for (int i = 1; i <= n; ++i) out.attrs.push_back(h.Attr(i, 1));
  });
  return out;
}

// "@X" takes two digits, each valued c - 55 unless it is a decimal digit, giving the attribute;
// e.g. "ab" gives 42 * 16 + 43 = 0x2CB, kept as 0xCB. A '@' followed by anything else writes only
// that next character; a code cut short by the string's end writes nothing and leaves the
// attribute.
TEST(ColourCoded, CodesSwitchTheAttributeAndWriteNothing) {
  struct Case {
    std::string in;
    uint8_t before;
    std::string text;
    std::vector<uint8_t> attrs;
    uint8_t final_attr;
  } cases[] = {
      {"plain", 0x1E, "plain", {0x1E, 0x1E, 0x1E, 0x1E, 0x1E}, 0x1E},
      {"a@X0Bb@X7Ec", 0x07, "abc", {0x07, 0x0B, 0x7E}, 0x7E},
      {"x@X03", 0x07, "x", {0x07}, 0x03},
      {"@X01@X02y", 0x07, "y", {0x02}, 0x02},
      {"@@a", 0x07, "@a", {0x07, 0x07}, 0x07},
      {"@xA", 0x07, "xA", {0x07, 0x07}, 0x07},
      {"@Xabz", 0x07, "z", {0xCB}, 0xCB},
      {"@X8Fq", 0x07, "q", {0x8F}, 0x8F},
      {"@X/0q", 0x07, "q", {0x80}, 0x80},  // '/' is no digit: 47 - 55 = -8
      {"end@X0", 0x07, "end", {0x07, 0x07, 0x07}, 0x07},
      {"end@", 0x07, "end", {0x07, 0x07, 0x07}, 0x07},
  };
  for (const auto& c : cases) {
    Coded got = RunCoded(c.in, c.before);
    EXPECT_EQ(got.text, c.text) << c.in;
    EXPECT_EQ(got.attrs, c.attrs) << c.in;
    EXPECT_EQ(got.final_attr, c.final_attr) << c.in;
  }
}

}  // namespace
