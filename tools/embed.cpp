// Turns a binary file into a C++ source that defines it as a constant byte array.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: embed NAMESPACE SYMBOL IN OUT.cpp\n";
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::cerr << "embed: cannot read " << argv[3] << "\n";
    return 1;
  }
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(argv[4]);
  out << "// Generated from " << argv[3] << "; do not edit.\n#include <cstddef>\nnamespace " << argv[1]
      << " {\nextern const unsigned char " << argv[2] << "[];\nextern const std::size_t " << argv[2]
      << "Size;\nalignas(16) const unsigned char " << argv[2] << "[] = {";
  for (size_t i = 0; i < data.size(); ++i) out << (i % 24 == 0 ? "\n" : "") << static_cast<int>(data[i]) << ",";
  if (data.empty()) out << "0";
  out << "\n};\nconst std::size_t " << argv[2] << "Size = " << data.size() << ";\n}\n";
  out.close();
  if (!out) std::cerr << "embed: cannot write " << argv[4] << "\n";
  return out ? 0 : 1;
}
