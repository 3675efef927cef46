// Compiles songs written as text (see song_compiler.h) into HSC-Tracker
// modules, one after another in the output file.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/song_compiler.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: hscc OUT SONG...\n";
    return 2;
  }
  std::vector<uint8_t> out;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i]);
    if (!in) {
      std::cerr << argv[i] << ": cannot open\n";
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> module;
    std::string error;
    if (!song_compiler::CompileSong(text.str(), argv[i], module, error)) {
      std::cerr << error << "\n";
      return 1;
    }
    out.insert(out.end(), module.begin(), module.end());
  }
  std::ofstream o(argv[1], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return o ? 0 : 1;
}
