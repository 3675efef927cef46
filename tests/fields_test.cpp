/*
 * Checks the toolkit field editor by running it inside a headless session. Keys are queued first.
 * Run then calls InitScreenUnit, InitFieldUnit, the declarations and EditFields in that order, and
 * the variables and screen cells are compared afterwards. The cases cover the key map, insert and
 * overwrite, mask rules, placeholder padding, the 255-field limit, storage of numbers and
 * booleans, cursor placement, passing over fields with no text, a 255-character field and
 * Ctrl-Break.
 */
#include <gtest/gtest.h>

#include <functional>

#include "frontends/headless/headless.h"
#include "platform/pc.h"
#include "tests/key_script.h"
#include "toolkit/fields.h"
#include "toolkit/screen.h"

namespace {

using headless::Session;
// Unfilled positions both show and store this byte, so the expected strings spell it out as \xFA.
constexpr char P = static_cast<char>(0xFA);  // the placeholder

// Runs the editor over what declare() declares, with the given keys; the status
// is 0 when EditFields returned and Session::kStalled when it still wanted keys.
int Edit(Session& s, const std::function<void()>& declare, std::string_view script) {
  // The keys are queued before Run, so the editor finds them as soon as it waits for input.
  keys::Press(s, script);
  return s.Run([&] {
    toolkit::InitScreenUnit();
    toolkit::InitFieldUnit();
    declare();
    toolkit::EditFields();
  });
}

// Three five-character string fields on rows 5 to 7 from column 10.
struct ThreeFields {
  std::string a = "abcde", b = "fghij", c = "klmno";
  // The fields are declared in row order, so Enter and Tab visit a, b and c, and the fields are
  // numbered 1 to 3.
  void Declare() {
    toolkit::DeclareField(10, 5, &a, "XXXXX", 's');
    toolkit::DeclareField(10, 6, &b, "XXXXX", 's');
    toolkit::DeclareField(10, 7, &c, "XXXXX", 's');
  }
};

// Each case gets a fresh session and fresh variables. PgDn and PgUp keep every change, Esc drops
// only the current field's, and moving before the first field or past the last ends editing. In
// "abcde" with the cursor on position 5, Backspace deletes "d" and Delete deletes "e", each
// pulling the tail left and padding it with the placeholder.
TEST(EditFields, KeyMap) {
  struct Case {
    const char* keys;
    const char* a;
    const char* b;
    const char* c;
  } cases[] = {
      {"X<Enter>Y<PgDn>", "Xbcde", "Yghij", "klmno"},
      {"X<Tab>Y<PgUp>", "Xbcde", "Yghij", "klmno"},
      {"X<Enter>Y<Esc>", "Xbcde", "fghij", "klmno"},  // Escape drops only the current field's changes
      {"<Right><Right><Right><Right><BS><PgDn>", "abce\xFA", "fghij", "klmno"},
      {"<Enter><BS>Z<PgDn>", "abcdZ", "fghij", "klmno"},  // Backspace at 1 moves back, deletes nothing
      {"<Enter><Enter><Left>Z<PgDn>", "abcde", "fghiZ", "klmno"},
      {"<Right><Right><Right><Right><Del><PgDn>", "abcd\xFA", "fghij", "klmno"},
      {"<Right><Del><PgDn>", "acde\xFA", "fghij", "klmno"},
      {"<Right><Right><Right><Right><Right>Z<PgDn>", "abcde", "Zghij", "klmno"},
      {"<Right><Right><Right><Right>ZY<PgDn>", "abcdZ", "Yghij", "klmno"},  // typing at the end moves on
      {"<Enter><Right><Right><Up>Z<PgDn>", "abZde", "fghij", "klmno"},      // Up keeps the position
      {"<Right><Right><Down>Z<PgDn>", "abcde", "fgZij", "klmno"},
      {"<Enter><Right><Right><STab>Z<PgDn>", "Zbcde", "fghij", "klmno"},  // Shift-Tab goes to position 1
      {"<Home><End><F1><F10>Z<PgDn>", "Zbcde", "fghij", "klmno"},         // other extended keys do nothing
      {"\x03<Enter>\x01\x1F\x7F\xFF<PgDn>",
       "\x03"
       "bcde",
       "\x01\x1F\x7F\xFFj", "klmno"},
      // Ways out before the first field and after the last one, with nothing changed.
      {"<Up>", "abcde", "fghij", "klmno"},
      {"<STab>", "abcde", "fghij", "klmno"},
      {"<Left>", "abcde", "fghij", "klmno"},
      {"<BS>", "abcde", "fghij", "klmno"},
      {"<Enter><Enter><Down>", "abcde", "fghij", "klmno"},
      {"<Enter><Enter><Tab>", "abcde", "fghij", "klmno"},
      {"<Enter><Enter><Enter>", "abcde", "fghij", "klmno"},
      {"<Enter><Enter><Right><Right><Right><Right><Right>", "abcde", "fghij", "klmno"},
      {"<Enter><Enter><Right><Right><Right><Right>Q", "abcde", "fghij", "klmnQ"},
      {"<Esc>", "abcde", "fghij", "klmno"},
  };
  for (const auto& c : cases) {
    Session s;
    ThreeFields f;
    ASSERT_EQ(Edit(
                  s, [&] { f.Declare(); }, c.keys),
              0)
        << c.keys;
    EXPECT_EQ(f.a, c.a) << c.keys;
    EXPECT_EQ(f.b, c.b) << c.keys;
    EXPECT_EQ(f.c, c.c) << c.keys;
    // Editing empties the field table on the way out.
    EXPECT_EQ(toolkit::FieldCount, 0) << c.keys;
    // The screen shows every field as stored.
    EXPECT_EQ(s.Text(10, 5, 5), f.a) << c.keys;
    EXPECT_EQ(s.Text(10, 7, 5), f.c) << c.keys;
  }
}

// Z inserted at position 1 gives "Zabcd", with "e" pushed out. Right moves to position 3, and Y
// gives "ZaYbc". The second Ins turns insert off, so Z overwrites "f".
TEST(EditFields, InsertPushesTheLastCharacterOutAndOverwriteReplaces) {
  Session s;
  ThreeFields f;
  // Insert is the keyboard's own toggle: on for the first field, off again for the second.
  ASSERT_EQ(Edit(
                s, [&] { f.Declare(); }, "<Ins>Z<Right>Y<Enter><Ins>Z<PgDn>"),
            0);
  EXPECT_EQ(f.a, "ZaYbc");
  EXPECT_EQ(f.b, "Zghij");
  // The toggle lives in the keyboard flags, which end with insert off.
  EXPECT_EQ(pc::KeyboardFlags() & pc::kInsert, 0);
}

// Under "!" the field shows "ABCDE", while v keeps "abcde" if nothing was typed. Once "x" is
// typed, the shown buffer "XBCDE" is what gets stored.
TEST(EditFields, AnUnchangedFieldKeepsItsVariableEvenWhenShownDifferently) {
  for (const char* script : {"<Right><Left><Enter>", "x<Enter>"}) {
    Session s;
    std::string v = "abcde";
    ASSERT_EQ(Edit(
                  s, [&] { toolkit::DeclareField(1, 1, &v, "!!!!!", 'S'); }, script),
              0);
    EXPECT_EQ(v, script[0] == 'x' ? "XBCDE" : "abcde") << script;
    EXPECT_EQ(s.Text(1, 1, 5), script[0] == 'x' ? "XBCDE" : "ABCDE");
  }
}

// In "tyX9!" with "fffa1a": T turns f into F, Y turns f into N, and X takes f as typed. The 9
// refuses "a" and keeps the cursor there, then takes "1". The "!" turns the last "a" into "A".
TEST(EditFields, MaskRulesWhenTypedAndWhenShown) {
  struct Case {
    const char* mask;
    const char* keys;  // typed from position 1, then Page Down
    const char* stored;
  } cases[] = {
      {"99999", "a1-b2", "1-2\xFA\xFA"},  // letters refused, the cursor stays
      {"99999", "-----", "-----"},        // "-" anywhere
      {"xxxxx", "a\x84z9!", "a\x84z9!"},  // lower-case mask characters act as upper-case
      {"!!!!!", "a\x84z9!", "A\x8EZ9!"}, {"TTTTT", "tfYyT", "TFT\xFA\xFA"},  // T takes only T and F
      {"YYYYY", "ynTfX", "YNYN\xFA"},                                        // Y takes Y, N, T and F
      {"tyX9!", "fffa1a", "FNf1A"},  // "a" refused at the "9", then taken by "!"
  };
  for (const auto& c : cases) {
    Session s;
    std::string v;
    ASSERT_EQ(Edit(
                  s, [&] { toolkit::DeclareField(3, 2, &v, c.mask, 's'); }, std::string(c.keys) + "<PgDn>"),
              0)
        << c.mask;
    // The stored string is the buffer as last shown by the rules of the mask.
    std::string shown;
    for (int i = 0; i < 5; ++i) shown += static_cast<char>(s.Char(3 + i, 2));
    EXPECT_EQ(shown, c.stored) << c.mask << " " << c.keys;
  }
}

// DeclareField pads an empty string to the mask's 30 placeholders. A mask shorter than its string,
// "99" for "ab3d", is padded with placeholders to four. A number's mask becomes all "9". A
// boolean's mask becomes one character: "Y" for "Yes", and "T" otherwise, even for "yes".
// FieldTable is counted from 1, and type 's' is kept as 'S'.
TEST(DeclareField, StringsAndMasksAreEvenedOutWithPlaceholders) {
  Session s;
  std::string empty, longer = "ab3d";
  int16_t number = 42;
  uint8_t flag_t = 1, flag_y = 0, flag_lower_y = 1;
  keys::Press(s, "<PgDn>");
  s.Run([&] {
    toolkit::InitScreenUnit();
    toolkit::InitFieldUnit();
    toolkit::DeclareField(1, 1, &empty, std::string(30, 'X'), 's');
    toolkit::DeclareField(1, 2, &longer, "99", 's');
    toolkit::DeclareField(1, 3, &number, "XXXXX", 'i');
    toolkit::DeclareField(1, 4, &flag_t, "Q", 'b');
    toolkit::DeclareField(1, 5, &flag_y, "Yes", 'B');
    toolkit::DeclareField(1, 6, &flag_lower_y, "yes", 'B');
    EXPECT_EQ(empty, std::string(30, P));
    EXPECT_EQ(toolkit::FieldTable[2].mask, std::string("99") + P + P);
    EXPECT_EQ(toolkit::FieldTable[3].mask, "99999");
    EXPECT_EQ(toolkit::FieldTable[4].mask, "T");
    EXPECT_EQ(toolkit::FieldTable[5].mask, "Y");
    EXPECT_EQ(toolkit::FieldTable[6].mask, "T");
    EXPECT_EQ(toolkit::FieldTable[1].type, 'S');
    toolkit::EditFields();
  });
  EXPECT_EQ(s.Text(1, 1, 30), std::string(30, P));
  EXPECT_EQ(s.Attr(1, 1), 0x0B);
  EXPECT_EQ(s.Text(1, 2, 4), std::string(2, P) + "3d");  // positions past the mask show anything
  // The number 42 is shown right-aligned in its five positions.
  EXPECT_EQ(s.Text(1, 3, 5), std::string(3, P) + "42");
  EXPECT_EQ(s.Char(1, 4), 'T');
  EXPECT_EQ(s.Char(1, 5), 'N');
  EXPECT_EQ(s.Char(1, 6), 'T');
}

// The table holds 255 fields. The 256th call leaves FieldCount at 255 and its string untouched at
// "", while the 255th string was padded. ClearFields empties the table, with no EditFields here to
// do it.
TEST(DeclareField, TheTwoHundredFiftySixthDeclarationChangesNothing) {
  Session s;
  std::vector<std::string> values(256);
  s.Run([&] {
    toolkit::InitFieldUnit();
    for (int i = 0; i < 256; ++i) toolkit::DeclareField(1, 1, &values[static_cast<size_t>(i)], "XX", 's');
    EXPECT_EQ(toolkit::FieldCount, 255);
    EXPECT_EQ(values[255], "");
    EXPECT_EQ(values[254], std::string(2, P));
    toolkit::ClearFields();
  });
}

// The text is read from position 1 up to the first placeholder and then shown again right-aligned:
// "12" typed over "\xFA\xFA\xFA0" gives "12\xFA0", which reads as 12. Values keep their type's low
// bits: 40000 as 16-bit signed is -25536, -1 unsigned is 65535, and 300 in a byte is 44.
// 2147483648 under L, "1-2" and an erased field all give 0, as does Esc, which keeps the old 0.
TEST(EditFields, NumbersAreStoredFromTheTextUpToTheFirstGap) {
  struct Case {
    char type;
    const char* mask;
    const char* keys;
    long long stored;
    const char* shown;
  } cases[] = {
      {'I', "9999", "12<Enter>", 12,
       "\xFA\xFA"
       "12"},  // "12" then the old "0" after a gap: 12
      {'I', "9999", "<Right>5<Enter>", 5,
       "\xFA\xFA\xFA"
       "5"},
      {'I', "999999", "-32768<Enter>", -32768, "-32768"},
      {'I', "99999", "40000", 40000 - 65536, "-25536"},  // the low 16 bits
      {'W', "99999", "-1<Enter>", 65535, "65535"},
      {'Y', "999", "300<Enter>", 44,
       "\xFA"
       "44"},
      {'L', "99999999999", "-2147483648<Enter>", -2147483648LL, "-2147483648"},
      {'L', "99999999999", "2147483648<Enter>", 0,
       "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA"
       "0"},
      {'I', "9999", "1-2<Enter>", 0,
       "\xFA\xFA\xFA"
       "0"},
      {'I', "9999", "-<Del><Del><Del><Enter>", 0,
       "\xFA\xFA\xFA"
       "0"},
      {'I', "9999", "12<Esc>", 0,
       "\xFA\xFA\xFA"
       "0"},
  };
  for (const auto& c : cases) {
    Session s;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    uint8_t u8 = 0;
    int32_t i32 = 0;
    void* variable = c.type == 'I'   ? static_cast<void*>(&i16)
                     : c.type == 'W' ? static_cast<void*>(&u16)
                     : c.type == 'Y' ? static_cast<void*>(&u8)
                                     : static_cast<void*>(&i32);
    ASSERT_EQ(Edit(
                  s, [&] { toolkit::DeclareField(5, 3, variable, c.mask, c.type); }, c.keys),
              0)
        << c.keys;
    long long got = c.type == 'I' ? i16 : c.type == 'W' ? u16 : c.type == 'Y' ? u8 : i32;
    EXPECT_EQ(got, c.stored) << c.type << " " << c.keys;
    EXPECT_EQ(s.Text(5, 3, static_cast<int>(strlen(c.shown))), c.shown) << c.type << " " << c.keys;
  }
}

// Under Y, "t" counts as Y. Under T, "y" is refused, so the flag keeps its 1 and shows T. A mask
// of any other letter takes F and stores 0.
TEST(EditFields, BooleansAreTrueForYAndT) {
  struct Case {
    const char* mask;
    const char* keys;
    uint8_t stored;
    char shown;
  } cases[] = {
      {"Y", "n", 0, 'N'}, {"Y", "t", 1, 'Y'}, {"T", "y<Enter>", 1, 'T'},  // "y" is refused under T
      {"T", "f", 0, 'F'}, {"X", "F", 0, 'F'},
  };
  for (const auto& c : cases) {
    Session s;
    uint8_t flag = 1;
    ASSERT_EQ(Edit(
                  s, [&] { toolkit::DeclareField(1, 1, &flag, c.mask, 'B'); }, c.keys),
              0)
        << c.keys;
    EXPECT_EQ(flag, c.stored) << c.mask << " " << c.keys;
    EXPECT_EQ(s.Char(1, 1), static_cast<uint8_t>(c.shown)) << c.mask << " " << c.keys;
  }
}

// Each Check runs once the editor has used the keys queued before it. Enter then Left goes from
// field b back to a's fifth position, column 14. Down keeps that position. After PgDn the cursor
// stands one column right of the last field, at column 15.
TEST(EditFields, CursorStandsOnTheTypedPositionAndEndsRightOfTheLastField) {
  Session s;
  ThreeFields f;
  auto at = [](int column, int row) {
    return [=](Session&) {
      EXPECT_EQ(pc::CursorColumn0() + 1, column);
      EXPECT_EQ(pc::CursorRow0() + 1, row);
    };
  };
  s.Check(at(10, 5));
  keys::Press(s, "<Right><Right>");
  s.Check(at(12, 5));
  keys::Press(s, "<Enter><Left>");
  s.Check(at(14, 5));
  keys::Press(s, "<Down><Down>");
  s.Check(at(14, 7));
  keys::Press(s, "<PgDn>");
  ASSERT_EQ(s.Run([&] {
    toolkit::InitScreenUnit();
    toolkit::InitFieldUnit();
    f.Declare();
    toolkit::EditFields();
  }),
            0);
  EXPECT_EQ(pc::CursorColumn0() + 1, 15);
  EXPECT_EQ(pc::CursorRow0() + 1, 7);
}

// Enter in a passes over the empty-mask field and the 'q' field to b, where X is typed. Up passes
// them back to a at position 2. Y fills a's end and moves on to b, Right reaches b's position 2
// for Z, and typing at b's end leaves the editor.
TEST(EditFields, FieldsWithNothingToEditArePassedInTheDirectionOfTravel) {
  // An empty string under an empty mask and a field of an unknown type have no text.
  Session s;
  std::string a = "ab", empty, b = "cd", other = "zz";
  keys::Press(s, "<Enter>X<Up>Y<Right>Z");
  ASSERT_EQ(s.Run([&] {
    toolkit::InitScreenUnit();
    toolkit::InitFieldUnit();
    toolkit::DeclareField(1, 1, &a, "XX", 's');
    toolkit::DeclareField(1, 2, &empty, "", 's');
    toolkit::DeclareField(1, 3, &other, "XX", 'q');
    toolkit::DeclareField(1, 4, &b, "XX", 's');
    toolkit::EditFields();
  }),
            0);
  EXPECT_EQ(a, "aY");  // Up kept position 2
  EXPECT_EQ(b, "XZ");
  EXPECT_EQ(empty, "");
  EXPECT_EQ(other, "zz");

  Session none;  // nothing declared: returns at once without a key
  EXPECT_EQ(Edit(
                none, [] {}, ""),
            0);
}

// 254 Rights reach position 255, where Z fills the end and moves on to field 2. Y goes into b's
// position 1. The three Lefts then go to b's position 1, a's 255 and a's 254, where W lands.
TEST(EditFields, AFieldOf255CharactersMovesOnPastItsEnd) {
  Session s;
  std::string a(255, 'a'), b = "bb";
  std::string script;
  for (int i = 0; i < 254; ++i) script += "<Right>";
  keys::Press(s, script + "Z");
  s.Check([](Session&) { EXPECT_EQ(toolkit::CurrentField, 2); });
  keys::Press(s, "Y<Left><Left><Left>W<PgDn>");
  ASSERT_EQ(s.Run([&] {
    toolkit::InitScreenUnit();
    toolkit::InitFieldUnit();
    toolkit::DeclareField(1, 1, &a, std::string(255, 'X'), 's');
    toolkit::DeclareField(1, 5, &b, "XX", 's');
    toolkit::EditFields();
  }),
            0);
  EXPECT_EQ(a, std::string(253, 'a') + "WZ");  // Left from field 2 lands on position 255
  EXPECT_EQ(b, "Yb");
}

// A break queued before editing arrives as the key 0x03 and is typed into the field. The check
// shows that breaking is back on once EditFields returns, so the second break ends the program
// with status 255.
TEST(EditFields, CtrlBreakIsAKeyWhileEditingAndTheCheckComesBackAfter) {
  Session s;
  std::string v = "abc";
  s.Break();
  keys::Press(s, "<Enter>");
  s.Check([](Session&) { EXPECT_TRUE(pc::BreakCheck()); });
  s.Break();  // after editing it ends the program again
  int status = s.Run([&] {
    toolkit::InitFieldUnit();
    toolkit::DeclareField(1, 1, &v, "XXX", 's');
    EXPECT_TRUE(pc::BreakCheck());
    toolkit::EditFields();
    toolkit::ReadKey();
  });
  EXPECT_EQ(v,
            "\x03"
            "bc");
  EXPECT_EQ(status, 255);
}

}  // namespace
