#pragma once
// A terminal emulator (libvterm) to feed a program's output to, and read back
// what a person would see: glyphs, colours, cursor and the OSC strings it got.
#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

class VtScreen {
 public:
  VtScreen(int rows = 25, int columns = 80) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      auto* self = static_cast<VtScreen*>(user);
      if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean;
      if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape = val->number;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    fallbacks_.osc = [](const char* command, size_t length, void* user) {
      static_cast<VtScreen*>(user)->oscs.emplace_back(command, length);
      return 1;
    };
    vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtScreen() { vterm_free(vt_); }
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell Cell(int row0, int column0) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row0, column0}, &cell);
    return cell;
  }
  // The character shown; an untouched cell shows a blank.
  char32_t Glyph(int row0, int column0) const {
    uint32_t c = Cell(row0, column0).chars[0];
    return c == 0 ? U' ' : static_cast<char32_t>(c);
  }
  // 0xRRGGBB of a colour as this terminal resolves it (indexed colours by its default palette).
  uint32_t Rgb(VTermColor colour) const {
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return uint32_t{colour.rgb.red} << 16 | uint32_t{colour.rgb.green} << 8 | colour.rgb.blue;
  }
  uint32_t Fg(int row0, int column0) const { return Rgb(Cell(row0, column0).fg); }
  uint32_t Bg(int row0, int column0) const { return Rgb(Cell(row0, column0).bg); }
  // The palette index of an indexed colour, -1 for a direct one.
  static int Index(const VTermColor& colour) { return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1; }

  VTermPos CursorPos() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  std::string Row(int row0) const {
    std::string s;
    for (int c = 0; c < columns_; ++c) {
      char32_t g = Glyph(row0, c);
      s += g < 0x80 ? static_cast<char>(g) : '?';
    }
    return s;
  }

  bool cursor_visible = true;
  int cursor_shape = 0;
  std::vector<std::string> oscs;

 private:
  int rows_, columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  VTermParserCallbacks fallbacks_{};
};
