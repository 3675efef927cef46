#pragma once
// Shared by the form tests: a scratch working directory, screen snapshots, the
// field layout of each form, and an ANSI encoder written from the colour rules
// (not from the writer's table) to check the saved files against.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "frontends/headless/headless.h"
#include "shell/shell.h"
#include "tests/image_cells.h"

namespace formtest {

using headless::Session;
constexpr uint8_t kEnter = 13, kEsc = 27;
constexpr char kDot = static_cast<char>(0xFA);

// Each test runs in its own empty directory, since the forms write to the current one.
class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    char templ[] = "/tmp/quarvel-forms-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    if (old_.empty()) return;  // skipped before SetUp
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path old_, dir_;
};

inline std::vector<std::string> Files(const std::filesystem::path& dir = ".") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Root writes anywhere, so a directory is made read-only by a bind mount onto itself.
// False where mounting is not allowed; the directory is then left as it was.
inline bool MountReadOnly(const std::string& dir) {
  if (std::system(
          ("mount --bind " + dir + " " + dir + " 2>/dev/null && mount -o remount,bind,ro " + dir + " 2>/dev/null")
              .c_str()) == 0)
    return true;
  std::system(("umount " + dir + " 2>/dev/null").c_str());
  return false;
}

struct Snapshot {
  std::array<uint8_t, 4000> cells{};
  uint8_t Char(int column, int row) const { return cells[((row - 1) * 80 + column - 1) * 2]; }
  uint8_t Attr(int column, int row) const { return cells[((row - 1) * 80 + column - 1) * 2 + 1]; }
  bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(const Session& s) {
  Snapshot shot;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      shot.cells[((row - 1) * 80 + col - 1) * 2] = s.Char(col, row);
      shot.cells[((row - 1) * 80 + col - 1) * 2 + 1] = s.Attr(col, row);
    }
  return shot;
}

inline uint8_t ImageChar(const screens::ScreenImage& image, int column, int row) {
  return imagetest::Cell(image, column, row)[0];
}
inline uint8_t ImageAttr(const screens::ScreenImage& image, int column, int row) {
  return imagetest::Cell(image, column, row)[1];
}

// ANSI colour order is red, green, blue from bit 0; the PC's is blue, green, red.
inline int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// One foreground change as the rules put it: when bright or blink must go off,
// reset and name again what stays on, the stored background and the colour;
// otherwise name only what newly comes on, then the colour.
struct Encoder {
  int background = 0;
  bool bright = false, blink = false;
  std::string out;

  void Foreground(int colour) {
    bool new_bright = colour & 8, new_blink = colour & 0x80;
    std::string params;
    if ((bright && !new_bright) || (blink && !new_blink)) {
      params = "0;";
      if (new_bright) params += "1;";
      if (new_blink) params += "5;";
      params += std::to_string(40 + AnsiColour(background)) + ";";
    } else {
      if (new_bright && !bright) params += "1;";
      if (new_blink && !blink) params += "5;";
    }
    out += "\x1B[" + params + std::to_string(30 + AnsiColour(colour & 7)) + "m";
    bright = new_bright;
    blink = new_blink;
  }
  void Background(int colour) {
    if (colour > 7) return;
    out += "\x1B[" + std::to_string(40 + AnsiColour(colour)) + "m";
    background = colour;
  }
};

// What the form file of this screen must hold: rows 4 to 21 as characters, with
// both sequences wherever the attribute changes (from 0 at the start).
inline std::string Encode(const Snapshot& shot) {
  Encoder e;
  int previous = 0;
  for (int row = 4; row <= 21; ++row)
    for (int col = 1; col <= 80; ++col) {
      int a = shot.Attr(col, row);
      if (a != previous) {
        e.Foreground(a & 0x0F);
        e.Background(a >> 4);
        previous = a;
      }
      e.out += static_cast<char>(shot.Char(col, row));
    }
  return e.out;
}

struct Field {
  int column, row, length;
  bool digits;
};

// The fields of each form in the order they are visited. On a check-box form the
// fields of rows 15 and 16 start one blank after their labels.
inline std::vector<Field> FormFields(forms::PositionKind position) {
  const forms::Position& p = forms::PositionOf(position);
  std::vector<Field> f = {{49, 6, 30, false},  {49, 7, 30, false},  {49, 8, 2, true},
                          {24, 10, 55, false}, {20, 11, 27, false}, {58, 11, 21, false},
                          {19, 12, 17, false}, {52, 12, 27, false}, {25, 14, 54, false}};
  if (!p.CheckBoxes()) {
    f.insert(f.end(),
             {{14, 15, 65, false}, {16, 16, 2, true}, {19, 16, 2, true}, {32, 16, 6, false}, {57, 16, 22, false}});
  } else {
    const int column10 = 3 + static_cast<int>(std::strlen(p.labels[0])) + 1;
    const int column11 = 3 + static_cast<int>(std::strlen(p.labels[1])) + 1;
    f.push_back({column10, 15, 78 - column10 + 1, false});
    f.push_back({column11, 16, 51 - column11 + 1, false});
    f.push_back({71, 16, 1, true});
  }
  f.insert(f.end(), {{38, 17, 41, false}, {3, 18, 76, false}, {3, 19, 76, false}, {3, 20, 76, false}});
  return f;
}

inline bool HasCheckBoxes(forms::PositionKind p) { return forms::PositionOf(p).CheckBoxes(); }
inline const char* FileName(forms::PositionKind p) { return forms::PositionOf(p).file_name; }
inline const screens::ScreenImage& FormImage(forms::PositionKind p) {
  return screens::CatalogueImage(forms::PositionOf(p).image);
}

// From the title to the position menu with the bar on the given item.
inline void ToPositionMenu(Session& s, forms::PositionKind p = forms::PositionKind::Coder) {
  s.Key(' ').Key(kEnter);
  for (int i = 0; i < static_cast<int>(p); ++i) s.Extended(headless::kDown);
}

// Opens the form under the bar; on a check-box form ticks the first box and goes on.
inline void OpenForm(Session& s, forms::PositionKind p) {
  s.Key(kEnter);
  if (HasCheckBoxes(p)) s.Key(' ').Key(kEnter);
}

// Leaves the position menu and the main menu: the program ends.
inline void LeaveProgram(Session& s) { s.Key(kEsc).Key(kEsc); }

}  // namespace formtest
