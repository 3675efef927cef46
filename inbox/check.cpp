// What the inbox accepts: a form file only as the program writes it, a handle only
// as plain text, an application only with known positions, each once.
#include <algorithm>
#include <mutex>

#include "forms/ansi_writer.h"
#include "inbox/inbox.h"
#include "platform/cp437.h"

namespace inbox {

namespace {

constexpr uint8_t kEscape = 0x1B;
// The attributes of the form rows: the images' 0x03, 0x07, 0x08, 0x0B (also fields
// and ticks) and 0x0F, and 0x0E, which the current check box leaves on an unticked
// middle cell.
constexpr std::array<uint8_t, 6> kFormAttributes = {0x03, 0x07, 0x08, 0x0B, 0x0E, 0x0F};
// The longest sequence the colour writer writes: ESC "[0;1;40;37m".
constexpr size_t kMaxSequence = 11;

struct Rendition {
  uint8_t foreground = 0, background = 0;
  bool bright = false, blink = false;
  uint8_t Attribute() const {
    return static_cast<uint8_t>(foreground | (bright ? 0x08 : 0) | (background << 4) | (blink ? 0x80 : 0));
  }
};

// Applies one SGR parameter as a display would; false for any the writer never uses.
bool Apply(int parameter, Rendition& r) {
  if (parameter == 0) {
    r = Rendition{.foreground = 7};
  } else if (parameter == 1) {
    r.bright = true;
  } else if (parameter == 5) {
    r.blink = true;
  } else if (parameter >= 30 && parameter <= 37) {
    r.foreground = static_cast<uint8_t>(parameter - 30);
  } else if (parameter >= 40 && parameter <= 47) {
    r.background = static_cast<uint8_t>(parameter - 40);
  } else {
    return false;
  }
  return true;
}

// The PC colour numbers of the SGR colours (red and blue swap places).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Reads the cells a display would show for bytes; "" or why it cannot.
std::string Decode(std::string_view bytes, std::vector<uint8_t>& cells) {
  cells.clear();
  Rendition r;
  size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b != kEscape) {
      if (cells.size() == forms::kFormAreaCells * 2) return "more than 1440 cells";
      cells.push_back(b);
      Rendition pc = r;
      pc.foreground = kPcColour[r.foreground];
      pc.background = kPcColour[r.background];
      cells.push_back(pc.Attribute());
      ++i;
      continue;
    }
    size_t end = bytes.find('m', i);
    if (end == std::string_view::npos || end - i + 1 > kMaxSequence || end < i + 3 || bytes[i + 1] != '[')
      return "an escape sequence other than a colour";
    int parameter = -1;
    for (size_t j = i + 2; j <= end; ++j) {
      char c = bytes[j];
      if (c >= '0' && c <= '9' && parameter < 100) {
        parameter = (parameter < 0 ? 0 : parameter * 10) + (c - '0');
      } else if ((c == ';' || c == 'm') && parameter >= 0 && Apply(parameter, r)) {
        parameter = -1;
      } else {
        return "an escape sequence other than a colour";
      }
    }
    i = end + 1;
  }
  if (cells.size() != forms::kFormAreaCells * 2) return "fewer than 1440 cells";
  return "";
}

}  // namespace

std::vector<uint8_t> FormCells(std::string_view bytes) {
  std::vector<uint8_t> cells;
  Decode(bytes, cells);
  cells.resize(forms::kFormAreaCells * 2);
  return cells;
}

std::string CheckForm(std::string_view bytes) {
  if (bytes.size() > kMaxFormBytes) return "larger than any form";
  std::vector<uint8_t> cells;
  if (std::string why = Decode(bytes, cells); !why.empty()) return why;
  for (size_t i = 1; i < cells.size(); i += 2)
    if (std::find(kFormAttributes.begin(), kFormAttributes.end(), cells[i]) == kFormAttributes.end())
      return "a colour the forms do not use";
  // The same cells written by the program's own writer must give the same bytes:
  // so no sequence is extra, missing or reordered.
  static std::mutex writer;
  std::lock_guard<std::mutex> lock(writer);
  if (forms::FormAreaAsAnsi(cells.data()) != bytes) return "colour sequences other than the program writes";
  return "";
}

std::string CheckHandle(std::string_view handle) {
  if (handle.empty()) return "no handle";
  size_t pos = 0, count = 0;
  bool blank = true;
  while (pos < handle.size()) {
    char32_t c = cp437::NextUtf8(handle, pos);
    if (++count > kMaxHandleChars) return "a handle longer than 30 characters";
    if (c < 0x20 || c == 0x7F || cp437::FromUnicode(c) < 0) return "a handle with a character that is not plain text";
    if (c == '/' || c == '\\') return "a handle with a slash";
    if (c != ' ') blank = false;
  }
  if (blank) return "no handle";
  if (handle[0] == '.' || handle[0] == ' ') return "a handle starting with a dot or a blank";
  return "";
}

std::string ZipStem(const std::string& handle) {
  // The accented letters of code page 437 without their marks.
  static constexpr std::pair<char32_t, const char*> kPlain[] = {
      {U'Ç', "C"}, {U'ü', "u"}, {U'é', "e"}, {U'â', "a"}, {U'ä', "a"}, {U'à', "a"}, {U'å', "a"}, {U'ç', "c"},
      {U'ê', "e"}, {U'ë', "e"}, {U'è', "e"}, {U'ï', "i"}, {U'î', "i"}, {U'ì', "i"}, {U'Ä', "A"}, {U'Å', "A"},
      {U'É', "E"}, {U'ô', "o"}, {U'ö', "o"}, {U'ò', "o"}, {U'û', "u"}, {U'ù', "u"}, {U'ÿ', "y"}, {U'Ö', "O"},
      {U'Ü', "U"}, {U'á', "a"}, {U'í', "i"}, {U'ó', "o"}, {U'ú', "u"}, {U'ñ', "n"}, {U'Ñ', "N"}, {U'ß', "ss"}};
  std::string out;
  size_t pos = 0;
  while (pos < handle.size()) {
    char32_t c = cp437::NextUtf8(handle, pos);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                c == '-' || c == ' ';
    const char* plain = nullptr;
    for (const auto& [accented, letters] : kPlain)
      if (c == accented) plain = letters;
    if (plain)
      out += plain;
    else
      out += keep ? static_cast<char>(c) : '_';
  }
  size_t first = out.find_first_not_of(' '), last = out.find_last_not_of(' ');
  out = first == std::string::npos ? "" : out.substr(first, last - first + 1);
  std::string joined;
  bool blank = false;
  for (char c : out) {
    if (c == ' ' && !blank) joined += '_';
    if (c != ' ') joined += c;
    blank = c == ' ';
  }
  joined.erase(0, joined.find_first_not_of('.'));
  return joined.empty() ? "YOURHANDLE" : joined;
}

std::string CheckApplication(const Application& application) {
  const std::string& channel = application.channel;
  if (channel.empty() || channel.size() > kMaxChannelChars ||
      channel.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
    return "a channel name other than lower-case letters and digits";
  if (std::string why = CheckHandle(application.handle); !why.empty()) return why;
  if (application.forms.empty()) return "no forms";
  if (application.forms.size() > kFormNames.size()) return "more than six forms";
  std::array<bool, kFormNames.size()> seen{};
  for (const Form& form : application.forms) {
    auto it = std::find(kFormNames.begin(), kFormNames.end(), form.name);
    if (it == kFormNames.end()) return "a form name that is not one of the six positions";
    bool& once = seen[static_cast<size_t>(it - kFormNames.begin())];
    if (once) return "a position twice";
    once = true;
    if (std::string why = CheckForm(form.bytes); !why.empty()) return form.name + ": " + why;
  }
  return "";
}

}  // namespace inbox
