// Converts a screen picture between the text form kept in assets/screens (.scr)
// and the files ANSI art editors use (.bin, .xb, .ans), by file extension.
//
//   screen-convert [--slot N] [--date CCYYMMDD] IN OUT
//
// A .scr written for a catalogue slot (--slot N, or a name such as 05-coder-form.scr)
// must pass the checks the build runs on that slot; otherwise every broken cell is
// listed and nothing is written.
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "tools/screen_checks.h"
#include "tools/screen_formats.h"
#include "tools/screen_text.h"

namespace {

using screen_formats::Picture;

int Usage() {
  std::cerr << "usage: screen-convert [--slot N] [--date CCYYMMDD] IN OUT\n"
               "       IN and OUT end in .scr, .bin, .xb or .ans\n";
  return 2;
}

std::string Extension(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  std::string e = path.substr(dot + 1);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// The slot a stored picture's file name names: "05-coder-form.scr" is slot 5.
int SlotOfName(const std::string& path) {
  const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  for (int n = 1; n <= screen_checks::kImages; ++n)
    if (base == std::string(screen_checks::SlotName(n)) + ".scr") return n;
  return 0;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char buf[9];
  std::strftime(buf, sizeof buf, "%Y%m%d", std::localtime(&now));
  return buf;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The stored catalogue with the picture in place of slot n, through every slot check.
bool FitsSlot(int n, const Picture& picture, const std::string& in) {
  screen_checks::Catalogue images;
  for (int k = 1; k <= screen_checks::kImages; ++k) images[k - 1] = screens::CatalogueImage(k).bytes + 6;
  images[n - 1] = picture.cells.data();
  const std::vector<screen_checks::BrokenCell> broken = screen_checks::CheckCatalogue(images);
  if (broken.empty()) return true;
  std::cerr << in << " does not fit slot " << n << " (" << screen_checks::SlotName(n) << "): " << broken.size()
            << " broken cell" << (broken.size() == 1 ? "" : "s") << "\n";
  for (const auto& b : broken) std::cerr << "  " << screen_checks::Describe(b) << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int slot = -1;
  std::string date = Today();
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--slot" && i + 1 < argc) {
      slot = std::atoi(argv[++i]);
      if (slot < 0 || slot > screen_checks::kImages) return Usage();
    } else if (a == "--date" && i + 1 < argc) {
      date = argv[++i];
      if (date.size() != 8) return Usage();
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return Usage();
  const std::string &in = files[0], &out = files[1];
  const std::string from = Extension(in), to = Extension(out);
  for (const std::string& e : {from, to})
    if (e != "scr" && e != "bin" && e != "xb" && e != "ans") {
      std::cerr << "screen-convert: unknown kind of file ." << e << " (use .scr, .bin, .xb or .ans)\n";
      return 2;
    }

  Picture picture;
  std::string error;
  bool ok;
  if (from == "scr") {
    ok = screen_text::ReadPicture(in, picture.cells, error, &picture.comments);
  } else {
    std::vector<uint8_t> bytes;
    if (!ReadFile(in, bytes)) {
      std::cerr << in << ": cannot open\n";
      return 1;
    }
    ok = from == "bin"  ? screen_formats::ReadBin(bytes, picture, error)
         : from == "xb" ? screen_formats::ReadXBin(bytes, picture, error)
                        : screen_formats::ReadAnsi(bytes, picture, error);
    if (!ok) error = in + ": " + error;
  }
  if (!ok) {
    std::cerr << error << "\n";
    return 1;
  }

  if (to != "scr" && !screen_formats::CheckComments(picture.comments, error)) {
    std::cerr << in << ": " << error << "\n";
    return 1;
  }
  std::string text;
  std::vector<uint8_t> bytes;
  if (to == "scr") {
    // The text form has no glyph of its own for NUL: it is the blank.
    for (std::size_t n = 0; n < picture.cells.size(); n += 2)
      if (picture.cells[n] == 0) picture.cells[n] = ' ';
    if (slot < 0) slot = SlotOfName(out);
    if (slot > 0 && !FitsSlot(slot, picture, in)) return 1;
    text = screen_text::WritePicture(picture.cells, picture.comments);
    bytes.assign(text.begin(), text.end());
  } else if (to == "bin") {
    bytes = screen_formats::WriteBin(picture, date);
  } else if (to == "xb") {
    bytes = screen_formats::WriteXBin(picture, date);
  } else if (!screen_formats::WriteAnsi(picture, date, bytes, error)) {
    std::cerr << in << ": " << error << "\n";
    return 1;
  }
  std::ofstream o(out, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!o) {
    std::cerr << out << ": cannot write\n";
    return 1;
  }
  return 0;
}
