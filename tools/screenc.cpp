// Compiles screen pictures written as text (see screen_text.h) into stored
// 4006-byte screen images, one after another.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tools/screen_text.h"

// Each picture is stored as assets::kScreenRecordHeader followed by its 4000 cells. The output
// file is opened only after every picture has been read, so a bad picture leaves no file behind.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: screenc OUT.bin PICTURE.scr...\n";
    return 2;
  }
  std::vector<unsigned char> out;
  for (int i = 2; i < argc; ++i) {
    std::vector<uint8_t> cells;
    std::string error;
    if (!screen_text::ReadPicture(argv[i], cells, error)) {
      std::cerr << error << "\n";
      return 1;
    }
    out.insert(out.end(), std::begin(assets::kScreenRecordHeader), std::end(assets::kScreenRecordHeader));
    out.insert(out.end(), cells.begin(), cells.end());
  }
  std::ofstream o(argv[1], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  o.close();
  // The check comes after close, so a failed write or flush also gives exit status 1.
  if (!o) std::cerr << "screenc: cannot write " << argv[1] << "\n";
  return o ? 0 : 1;
}
