/*
 * Checks a catalogue of 80x25 text-mode screens, each stored as character and attribute byte
 * pairs, against the layout rules the program depends on. Checker first applies the rules every
 * image shares, then those of the menus, the title, the closing screen and each form position. It
 * collects one BrokenCell per violation with the found and wanted contents and a reason. It then
 * sorts the list by image, row and column and folds entries for one cell that want the same thing.
 * Contrast and TextCharacter are shared with the per-image rules, and Describe turns a BrokenCell
 * into one line of text.
 */
#include "tools/screen_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "forms/forms.h"
#include "platform/cp437.h"
#include "platform/pc.h"

namespace screen_checks {
namespace {

constexpr int kTitle = screens::kTitleScreen, kMainMenu = screens::kMainMenuScreen,
              kPositionMenu = screens::kPositionMenuScreen, kClosing = screens::kClosingScreen;
// The low nibble of an attribute is the foreground, bits 4 to 6 the background and bit 7 blink, as
// EveryImage reads them; 0x08 is the dark grey the placeholders use.
constexpr uint8_t kBlankAttribute = 0x0F, kPlaceholderAttribute = 0x08;
constexpr uint8_t kDot = 0xFA, kBullet = 0xF9;
// The only attributes allowed in form rows 4 to 21.
const std::set<uint8_t> kFormColours = {0x03, 0x07, 0x08, 0x0B, 0x0F};
// The minimum contrast ratio for a letter outside the form rows.
constexpr double kReadable = 4.5;

// Maps the colour through the attribute palette to its 6-bit DAC entry, scales each channel to
// 0..1 and linearises it with the sRGB curve. The channels are then weighted with the Rec. 709
// coefficients. For example, full white (63, 63, 63) gives 1.0 and black gives 0.
double RelativeLuminance(int colour) {
  const uint8_t* dac = pc::StandardPalette() + pc::kAttributePalette[colour] * 3;
  double channel[3];
  for (int i = 0; i < 3; ++i) {
    const double v = (dac[i] & 63) / 63.0;
    channel[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * channel[0] + 0.7152 * channel[1] + 0.0722 * channel[2];
}

// Renders a CP437 byte as its Unicode character in quotes, for messages.
std::string Glyph(uint8_t ch) {
  std::string s = "'";
  cp437::AppendUtf8(s, cp437::ToUnicode(ch));
  return s + "'";
}
std::string Hex(uint8_t v) { return std::string{"0123456789ABCDEF"[v >> 4], "0123456789ABCDEF"[v & 15]}; }
// An attribute of -1 describes the glyph alone.
std::string CellText(uint8_t ch, int attribute) {
  return attribute < 0 ? Glyph(ch) : Glyph(ch) + " in " + Hex(static_cast<uint8_t>(attribute));
}

class Checker {
 public:
  explicit Checker(const Catalogue& images) : images_(images) {}

  // The stable sort keeps the rules' order within one cell, so merged reasons read in the order
  // the checks ran.
  std::vector<BrokenCell> Run() {
    for (int n = 1; n <= kImages; ++n) EveryImage(n);
    MenuImages();
    TitleImage();
    ClosingImage();
    for (const forms::Position& p : forms::kPositions) FormImage(p);
    std::stable_sort(out_.begin(), out_.end(), [](const BrokenCell& a, const BrokenCell& b) {
      return std::tie(a.image, a.row, a.column) < std::tie(b.image, b.row, b.column);
    });
    // One line for a cell that two rules want the same way.
    std::vector<BrokenCell> merged;
    // Only entries adjacent after sorting merge. The same cell with a different wanted text keeps
    // its own line.
    for (BrokenCell& b : out_) {
      if (!merged.empty()) {
        BrokenCell& last = merged.back();
        if (std::tie(last.image, last.row, last.column, last.wanted) == std::tie(b.image, b.row, b.column, b.wanted)) {
          last.why += "; " + b.why;
          continue;
        }
      }
      merged.push_back(std::move(b));
    }
    return merged;
  }

 private:
  struct Label {
    int column, row;
    std::string text;
  };
  // Columns and rows are 1-based, with two bytes per cell, character first. For example, column 1
  // of row 2 is byte offset 160. Callers must stay within 1..80 and 1..25.
  const uint8_t* Cell(int image, int column, int row) const {
    return images_[image - 1] + ((row - 1) * 80 + (column - 1)) * 2;
  }
  void Add(int image, int row, int column, std::string wanted, std::string why) {
    const uint8_t* c = Cell(image, column, row);
    out_.push_back({image, row, column, CellText(c[0], c[1]), std::move(wanted), std::move(why)});
  }
  // A run of exact characters, and one attribute for all of them unless attribute is -1.
  void Text(int image, int column, int row, const std::string& text, int attribute, const std::string& why) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int col = column + static_cast<int>(i);
      const uint8_t* c = Cell(image, col, row);
      const auto ch = static_cast<uint8_t>(text[i]);
      // Each mismatching column becomes its own BrokenCell. The attribute is compared only when
      // one is given.
      if (c[0] != ch || (attribute >= 0 && c[1] != attribute)) Add(image, row, col, CellText(ch, attribute), why);
    }
  }
  std::string RowText(int image, int row) const {
    std::string s;
    for (int col = 1; col <= 80; ++col) s += static_cast<char>(Cell(image, col, row)[0]);
    return s;
  }
  // Bytes 0xDC to 0xDF, the four half blocks named in the message.
  static bool HalfBlock(uint8_t ch) { return ch >= 0xDC && ch <= 0xDF; }
  void HalfBlockAt(int image, int column, int row, const std::string& why) {
    if (!HalfBlock(Cell(image, column, row)[0])) Add(image, row, column, "a half block (▄ ▌ ▐ ▀)", why);
  }
  void NotBlankAt(int image, int column, int row, const std::string& why) {
    if (Cell(image, column, row)[0] == ' ') Add(image, row, column, "a frame character, not a blank", why);
  }

  void EveryImage(int n) {
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        const uint8_t* c = Cell(n, col, row);
        if (c[1] & 0x80) Add(n, row, col, "an attribute without the blink bit", "no picture blinks");
      }
    for (int row = 24; row <= 25; ++row)
      Text(n, 1, row, std::string(80, ' '), kBlankAttribute, "rows 24 and 25 stay blank for the prompts");
    // A colour band cut by column leaves a letter or two of a word in another colour,
    // which reads as a typo: shade free text word by word, or letter by letter across
    // three letters or more (two letters in two colours are one cut).
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80;) {
        // end stops at the first byte that is not a text character, so col..end-1 is one word.
        int end = col;
        while (end <= 80 && TextCharacter(Cell(n, end, row)[0])) ++end;
        int changes = 0;
        for (int c = col + 1; c < end; ++c) changes += Cell(n, c, row)[1] != Cell(n, c - 1, row)[1];
        // A word passes when no neighbouring pair changes attribute, or when every pair changes
        // and the word has three letters or more. For example, colours A A B B give 1 change out
        // of 3 and are flagged; A B C passes; and A B on a two-letter word is flagged.
        if (changes > 0 && (changes < end - col - 1 || end - col < 3))
          for (int c = col + 1; c < end; ++c)
            if (Cell(n, c, row)[1] != Cell(n, c - 1, row)[1])
              Add(n, row, c, "the colours of the word's first letter, or a new colour on every letter of a longer word",
                  "a word changes colour only between words or on every letter");
        // Steps over the word, or by one cell where no word starts, so the loop always advances.
        col = end == col ? col + 1 : end;
      }
    // The form rows' labels shade word by word to dark grey, as the saved form files show them.
    const bool form = std::any_of(std::begin(forms::kPositions), std::end(forms::kPositions),
                                  [n](const forms::Position& p) { return p.image == n; });
    for (int row = 1; row <= 25; ++row) {
      // Form rows 4 to 21 are left to FormImage, which allows dark grey label endings there.
      if (form && row >= 4 && row <= 21) continue;
      for (int col = 1; col <= 80; ++col) {
        const uint8_t* c = Cell(n, col, row);
        if (!TextCharacter(c[0])) continue;
        // The background uses three bits, since bit 7 is blink and every image must keep it clear.
        const double contrast = Contrast(c[1] & 0x0F, (c[1] >> 4) & 0x07);
        if (contrast >= kReadable) continue;
        char ratio[16];
        std::snprintf(ratio, sizeof ratio, "%.1f", contrast);
        Add(n, row, col, "colours that read at least 4.5:1",
            std::string("a letter must be readable; this reads ") + ratio + ":1");
      }
    }
  }

  void MenuImages() {
    const std::string menu = "the menu draws this line over the picture";
    Text(kMainMenu, 24, 9, "    APPLY 4  THa qUaRvEl CrEW    ", 0x0F, menu);
    Text(kMainMenu, 24, 10, "       InFo AbOuT qUaRvEl        ", 0x0F, menu);
    Text(kMainMenu, 24, 11, "     Ex\xADT AppLiCaTioN CeNTeR     ", 0x0F, menu);
    // Each position's menu item sits on its own row from row 9, padded with eight blanks on each
    // side.
    for (int i = 0; i < forms::kPositionCount; ++i)
      Text(kPositionMenu, 23, 9 + i, std::string(8, ' ') + forms::kPositions[i].menu_item + std::string(8, ' '), 0x0F,
           menu);
    const std::string help = "the help box names the keys, centred";
    // These texts check glyphs only, whatever their colour.
    Text(kMainMenu, 30, 18, "uSe \x18,\x19 To MoVe CuRSoR", -1, help);
    Text(kMainMenu, 33, 19, "eNTeR To SeLeCT", -1, help);
    Text(kMainMenu, 28, 20, "F1 -> F1o To SeLeCT MuSiC", -1, help);
    for (auto [image, words] : {std::pair{kMainMenu, "MaiN MeNu"}, std::pair{kPositionMenu, "SuB MeNu"}}) {
      // Column 0 marks a finding about the whole row; Describe then omits the column.
      if (RowText(image, 2).find(words) == std::string::npos)
        out_.push_back({image, 2, 0, "'" + RowText(image, 2) + "'", std::string("the words '") + words + "'",
                        "the title bar names its menu"});
      for (int row = 1; row <= 3; ++row)
        for (int col : {1, 79}) HalfBlockAt(image, col, row, "the title bar has half-block edges");
    }
  }

  void TitleImage() {
    for (auto [col, row] : {std::pair{1, 1}, std::pair{80, 1}, std::pair{1, 23}, std::pair{80, 23}})
      Text(kTitle, col, row, "\xFA", 0x08, "a dark grey dot in each corner");
    Text(kTitle, 1, 22, std::string(80, ' '), kBlankAttribute, "row 22 of the title stays blank");
    // Shade glyphs in a logo render as a dot stipple, not as a shadow.
    for (int row = 4; row <= 15; ++row)
      for (int col = 1; col <= 80; ++col)
        if (const uint8_t ch = Cell(kTitle, col, row)[0]; ch >= 0xB0 && ch <= 0xB2)
          Add(kTitle, row, col, "a solid or half block", "the logo's shadow is solid");
    // The rule under the logo is as long on the right of the centre as on the left.
    int first = 80, last = 1;
    for (int col = 1; col <= 80; ++col)
      if (Cell(kTitle, col, 16)[0] != ' ') first = std::min(first, col), last = std::max(last, col);
    // The rule spans first..last and is centred on column 40 only when first + last is 80, for
    // example 11..69. A blank row, where first stays above last, passes.
    if (first <= last && first + last != 80)
      out_.push_back({kTitle, 16, 0, "columns " + std::to_string(first) + " to " + std::to_string(last),
                      "a rule centred on column 40", "the rule under the logo is symmetric"});
  }

  void ClosingImage() {
    Text(kClosing, 16, 13, "dON't 4GET to compress Your App in yOURHANDLE.zip", -1, "the closing reminder, centred");
    for (int row = 14; row <= 23; ++row)
      Text(kClosing, 1, row, std::string(80, ' '), kBlankAttribute,
           "the saved-forms summary and the cursor use rows 14 on");
  }

  // The labels the form's own row of the catalogue names.
  static std::vector<Label> PositionLabels(const forms::Position& p) {
    // Check-box positions name three specialities and two labels of their own. The other positions
    // get the site line and the fixed labels below.
    if (p.CheckBoxes())
      return {{7, 6, p.specialities[0]}, {7, 7, p.specialities[1]}, {7, 8, p.specialities[2]},
              {3, 15, p.labels[0]},      {3, 16, p.labels[1]},      {53, 16, "How good are you [?/10]"}};
    return {{3, 7, std::string("[\xFE] ") + p.site},
            {3, 15, "HD SPACE :"},
            {3, 16, "Time Open : ["},
            {18, 16, "/"},
            {21, 16, "]"},
            {24, 16, "SpeeD :"},
            {40, 16, "0-? Day import :"}};
  }

  void FormImage(const forms::Position& f) {
    const int n = f.image;
    const std::vector<Label> labels = PositionLabels(f);
    static const std::vector<Label> kEveryForm = {
        {8, 4, "PoSiTioN(z)"},
        {42, 4, "PeRSoNaL iNFoRMaTioN"},
        {41, 6, "Alias :"},
        {37, 7, "Real Name :"},
        {43, 8, "Age :"},
        {3, 10, "Group Affiliations :"},
        {3, 11, "City, Province :"},
        {48, 11, "Country :"},
        {3, 12, "Voice Phone # :"},
        {37, 12, "Data Phone # :"},
        {3, 14, "Earlier Experiences :"},
        {3, 17, "Give me some info about yourself :"},
    };
    for (const auto* some : {&kEveryForm, &labels})
      for (const Label& l : *some) Text(n, l.column, l.row, l.text, -1, "a label of the form");

    // The left panel holds either the three check boxes or, outside the ticked row 7, 23 blanks.
    for (int row = 6; row <= 8; ++row) {
      if (f.CheckBoxes())
        Text(n, 3, row, "[ ] ", -1, "the speciality check box the form ticks");
      else if (row != 7)
        Text(n, 2, row, std::string(23, ' '), -1, "the left panel is empty but for the ticked box");
    }

    // Every field is a run of dark grey placeholders of its length; the rating digit
    // covers the "?" of "[?/10]".
    for (const forms::FieldDeclaration& d : forms::Description(f.kind).fields) {
      const int length = static_cast<int>(d.mask.size());
      // The rating field at column 71 of row 16 has no placeholder run: it overlays the "?" of
      // "[?/10]".
      if (f.CheckBoxes() && d.column == 71 && d.row == 16) {
        Text(n, 71, 16, "?", -1, "the rating digit is typed over the '?'");
        continue;
      }
      Text(n, d.column, d.row, std::string(static_cast<size_t>(length), static_cast<char>(kDot)), kPlaceholderAttribute,
           "the placeholders of a field, its exact length");
      // Both neighbours of a field must be free of dots, so a placeholder run is exactly the
      // field's length. The right neighbour is checked only while it is still on the row.
      if (Cell(n, d.column - 1, d.row)[0] == kDot)
        Add(n, d.row, d.column - 1, "no placeholder", "a field's placeholders start at the field");
      if (d.column + length <= 80 && Cell(n, d.column + length, d.row)[0] == kDot)
        Add(n, d.row, d.column + length, "no placeholder", "a field's placeholders end with the field");
    }

    for (int row = 4; row <= 21; ++row) {
      for (int col = 1; col <= 80; ++col)
        if (!kFormColours.count(Cell(n, col, row)[1]))
          Add(n, row, col, "attribute 03, 07, 08, 0B or 0F",
              "the form rows are saved to the form file in five colours");
      if (Cell(n, 80, row)[0] != ' ') Add(n, row, 80, "' '", "column 80 of the form rows stays blank");
    }

    // Dark grey reads at 2.8:1: the shading of a label may end on a mark or a short
    // word, never on the word that carries its meaning.
    for (int row = 4; row <= 21; ++row)
      for (int col = 1; col <= 80;) {
        int end = col;
        while (end <= 80 && TextCharacter(Cell(n, end, row)[0])) ++end;
        // Only the first letter's attribute is tested: a word of three letters or more that starts
        // in dark grey is flagged once, at its first column.
        if (end - col >= 3 && Cell(n, col, row)[1] == kPlaceholderAttribute)
          Add(n, row, col, "a word of three letters or more in white or light grey",
              "dark grey only on the short words and marks that end a label");
        col = end == col ? col + 1 : end;
      }

    const std::string frame = "the form's frame";
    for (int col : {1, 25, 26, 79}) HalfBlockAt(n, col, 4, frame);
    for (int row = 5; row <= 8; ++row)
      for (int col : {1, 25, 26, 79}) NotBlankAt(n, col, row, frame);
    for (int row : {5, 9, 13})
      for (int col = 1; col <= 79; ++col) NotBlankAt(n, col, row, frame);
    for (int row = 10; row <= 18; ++row)
      for (int col : {1, 79}) NotBlankAt(n, col, row, frame);
    for (int row : {19, 20})
      for (int col : {1, 79}) {
        const uint8_t ch = Cell(n, col, row)[0];
        if (ch != kDot && ch != kBullet) Add(n, row, col, "'·' or '∙'", "the frame ends in single dots");
      }
    // Row 21 may hold only dots and blanks, and must hold at least 35 dots.
    int dots = 0;
    for (int col = 1; col <= 80; ++col) {
      const uint8_t ch = Cell(n, col, 21)[0];
      if (ch != kDot && ch != ' ') Add(n, 21, col, "'·' or ' '", "row 21 is the frame's dotted close");
      dots += ch == kDot;
    }
    if (dots < 35)
      out_.push_back(
          {n, 21, 0, std::to_string(dots) + " dots", "35 dots or more", "row 21 is the frame's dotted close"});

    // The forms share the main menu's title bar and footer; only the words on row 2 differ.
    for (int row : {1, 2, 3, 22, 23, 24, 25})
      for (int col = 1; col <= 80; ++col) {
        // Inside row 2 the form may name itself; its end columns must still match the main menu.
        if (row == 2 && col > 1 && col < 79) continue;
        const uint8_t* want = Cell(kMainMenu, col, row);
        const uint8_t* got = Cell(n, col, row);
        if (got[0] != want[0] || got[1] != want[1])
          Add(n, row, col, CellText(want[0], want[1]),
              "the main menu's title bar and footer, as every form shows them");
      }
  }

  const Catalogue& images_;
  std::vector<BrokenCell> out_;
};

}  // namespace

// The ratio is symmetric in its arguments and runs from 1 for equal colours to 21 for white
// against black: (1 + 0.05) / (0 + 0.05).
double Contrast(int colour, int other) {
  const double a = RelativeLuminance(colour), b = RelativeLuminance(other);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Letters and digits of ASCII, plus the CP437 bytes 0x80 to 0xA5 and 0xAD, count as the letters of
// a word.
bool TextCharacter(uint8_t ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
         (ch >= 0x80 && ch <= 0xA5) || ch == 0xAD;
}

std::vector<BrokenCell> CheckCatalogue(const Catalogue& images) { return Checker(images).Run(); }

// Any number outside 1..kImages names itself "?".
const char* SlotName(int image) { return image >= 1 && image <= kImages ? screens::kScreenFiles[image - 1] : "?"; }

std::string Describe(const BrokenCell& c) {
  std::string s = "image " + std::to_string(c.image) + " (" + SlotName(c.image) + "), row " + std::to_string(c.row);
  if (c.column) s += ", column " + std::to_string(c.column);
  return s + ": found " + c.found + ", wanted " + c.wanted + " (" + c.why + ")";
}

}  // namespace screen_checks
