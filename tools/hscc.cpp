// Songs in the notation (see song_compiler.h) and HSC-Tracker modules, both ways.
//
//   hscc [--slot N] OUT SONG...               compiles songs, one module after another
//   hscc --notation [--slot N] IN.hsc OUT.song  writes a module from a tracker as notation
//
// A song for a catalogue slot (--slot N, or a name such as 03-pixel-rush.song) must
// keep that slot's pattern and order counts; a name numbered past the catalogue is
// refused.
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "presentation/music.h"
#include "tools/song_checker.h"
#include "tools/song_compiler.h"
#include "tools/song_decompiler.h"

namespace {

int Usage() {
  std::cerr << "usage: hscc [--slot N] OUT SONG...\n"
               "       hscc --notation [--slot N] IN.hsc OUT.song\n";
  return 2;
}

// The slot a song's file name gives: "03-pixel-rush.song" is song 3; 0 for a name
// of no slot, -1 (said) for a number the catalogue does not have.
int SlotOfName(const std::string& path) {
  const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (base.size() < 3 || !std::isdigit(static_cast<unsigned char>(base[0])) ||
      !std::isdigit(static_cast<unsigned char>(base[1])) || base[2] != '-')
    return 0;
  const int n = (base[0] - '0') * 10 + (base[1] - '0');
  if (n >= 1 && n <= presentation::kSongCount) return n;
  std::cerr << path << ": the catalogue has songs 1 to " << presentation::kSongCount << ", not " << n << "\n";
  return -1;
}

bool FitsSlot(int slot, const std::string& name, const std::vector<uint8_t>& module) {
  const auto problems = song_compiler::CheckSlot(slot, module.data(), module.size());
  for (const auto& p : problems) std::cerr << name << ": " << p.what << "\n";
  return problems.empty();
}

int ToNotation(int slot, const std::string& in, const std::string& out) {
  std::ifstream f(in, std::ios::binary);
  if (!f) {
    std::cerr << in << ": cannot open\n";
    return 1;
  }
  const std::vector<uint8_t> module((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (slot < 0) slot = SlotOfName(out);
  if (slot < 0) return 1;
  std::string title = out.substr(out.rfind('/') == std::string::npos ? 0 : out.rfind('/') + 1);
  title = title.substr(0, title.rfind('.'));
  std::string text, error;
  if (!song_compiler::Decompile(module.data(), module.size(), title, text, error)) {
    std::istringstream lines(error);
    for (std::string line; std::getline(lines, line);) std::cerr << in << ": " << line << "\n";
    return 1;
  }
  if (slot > 0 && !FitsSlot(slot, in, module)) return 1;
  std::ofstream o(out);
  o << text;
  return o ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int slot = -1;
  bool notation = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--slot" && i + 1 < argc) {
      slot = std::atoi(argv[++i]);
      if (slot < 0 || slot > presentation::kSongCount) return Usage();
    } else if (a == "--notation") {
      notation = true;
    } else {
      files.push_back(a);
    }
  }
  if (notation) return files.size() == 2 ? ToNotation(slot, files[0], files[1]) : Usage();
  if (files.size() < 2 || (slot > 0 && files.size() != 2)) return Usage();
  std::vector<uint8_t> out;
  for (std::size_t i = 1; i < files.size(); ++i) {
    std::ifstream in(files[i]);
    if (!in) {
      std::cerr << files[i] << ": cannot open\n";
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> module;
    std::string error;
    std::vector<std::string> warnings;
    if (!song_compiler::CompileSong(text.str(), files[i], module, error, &warnings)) {
      std::cerr << error << "\n";
      return 1;
    }
    for (const std::string& w : warnings) std::cerr << w << " (warning)\n";
    const int s = slot >= 0 ? slot : SlotOfName(files[i]);
    if (s < 0 || (s > 0 && !FitsSlot(s, files[i], module))) return 1;
    out.insert(out.end(), module.begin(), module.end());
  }
  std::ofstream o(files[0], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  o.close();
  if (!o) std::cerr << "hscc: cannot write " << files[0] << "\n";
  return o ? 0 : 1;
}
