// Renders a text screen to PNG as a VGA monitor shows it (720x400 at scale 1).
//
//   screenshot [--scale N] [--image N] INPUT OUT.png
//   screenshot [--scale N] --keys KEY,KEY,... OUT.png
//
// INPUT is a picture in text form (.scr), a stored 4006-byte image record, a file of
// such records (screens.bin; --image N picks record N, from 1), or a raw 4000-byte
// cell dump. --keys runs the program on the headless front end, presses the keys and
// renders the screen, cursor included, once the program waits for a key after the
// last one, or the screen it leaves when it ends first. Keys: enter, esc, up, down, left, right, tab, space, bksp, ins,
// del, home, end, pgup, pgdn, f1..f10; anything else is typed as text. The standard VGA palette is used.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "platform/vga_render.h"
#include "shell/shell.h"
#include "tools/screen_text.h"

namespace {

constexpr size_t kRecordBytes = 4006;

int Usage() {
  std::cerr << "usage: screenshot [--scale N] [--image N] INPUT OUT.png\n"
               "       screenshot [--scale N] --keys KEY,KEY,... OUT.png\n";
  return 2;
}

bool Fail(const std::string& what) {
  std::cerr << "screenshot: " << what << "\n";
  return false;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool LoadCells(const std::string& path, int image, std::vector<uint8_t>& cells) {
  if (EndsWith(path, ".scr")) {
    std::string error;
    return screen_text::ReadPicture(path, cells, error) || Fail(error);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() == 4000 && image <= 1) {
    cells = data;
    return true;
  }
  if (data.empty() || data.size() % kRecordBytes != 0)
    return Fail(path + ": neither 4000 cell bytes nor whole 4006-byte image records");
  const size_t records = data.size() / kRecordBytes;
  if (image == 0 && records > 1)
    return Fail(path + " holds " + std::to_string(records) + " images: pick one with --image N");
  if (image == 0) image = 1;
  if (image < 1 || static_cast<size_t>(image) > records)
    return Fail("no image " + std::to_string(image) + " in " + path);
  const uint8_t* record = data.data() + (image - 1) * kRecordBytes;
  if (record[0] != 80 || record[1] != 0 || record[2] != 25 || record[3] != 0 || record[4] != 0xA0 || record[5] != 0x0F)
    return Fail(path + ": image " + std::to_string(image) + " has no 80x25x4000 header");
  cells.assign(record + 6, record + kRecordBytes);
  return true;
}

bool QueueKeys(headless::Session& s, const std::string& script) {
  static const std::map<std::string, std::pair<uint8_t, uint8_t>> kNamed = {
      {"enter", {13, 0}}, {"esc", {27, 0}},  {"tab", {9, 0}},   {"space", {32, 0}}, {"bksp", {8, 0}},
      {"up", {0, 72}},    {"down", {0, 80}}, {"left", {0, 75}}, {"right", {0, 77}}, {"ins", {0, 82}},
      {"del", {0, 83}},   {"home", {0, 71}}, {"end", {0, 79}},  {"pgup", {0, 73}},  {"pgdn", {0, 81}}};
  size_t start = 0;
  while (start <= script.size() && !script.empty()) {
    size_t comma = script.find(',', start);
    std::string key = script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? script.size() + 1 : comma + 1;
    if (auto it = kNamed.find(key); it != kNamed.end()) {
      s.Key(it->second.first, it->second.second);
    } else if (key.size() >= 2 && key[0] == 'f' && key.find_first_not_of("0123456789", 1) == std::string::npos &&
               std::stoi(key.substr(1)) >= 1 && std::stoi(key.substr(1)) <= 10) {
      s.Extended(static_cast<uint8_t>(58 + std::stoi(key.substr(1))));
    } else {
      std::string bytes;
      if (key.empty() || !cp437::FromUtf8(key, bytes)) return Fail("cannot type \"" + key + "\"");
      s.Text(bytes);
    }
  }
  return true;
}

// Runs the program through the key script; the screen it then waits at or ends on.
bool RunProgram(const std::string& script, std::vector<uint8_t>& cells, std::optional<vga::Cursor>& cursor) {
  headless::Session s;
  if (!QueueKeys(s, script)) return false;
  bool captured = false;
  s.on_idle = [&](headless::Session&) {
    if (captured) return;
    captured = true;
    cells.assign(pc::TextMemory(), pc::TextMemory() + pc::kScreenBytes);
    cursor = vga::Cursor{pc::CursorColumn0(), pc::CursorRow0(), pc::CursorShape()};
  };
  s.Run(shell::RunProgram);
  // Ended (or stalled at a prompt that only polls): its last screen is what it left.
  if (!captured) s.on_idle(s);
  return true;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int scale) {
  const int width = vga::kImageWidth * scale, height = vga::kImageHeight * scale;
  std::vector<uint8_t> scaled(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(&scaled[(static_cast<size_t>(y) * width + x) * 3],
                  &rgb[(static_cast<size_t>(y / scale) * vga::kImageWidth + x / scale) * 3], 3);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, scaled.data(), 0, nullptr))
    return Fail(path + ": " + image.message);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int scale = 1, image = 0;
  std::string keys;
  bool live = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--scale" || arg == "--image" || arg == "--keys") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--keys") {
        keys = value;
        live = true;
        continue;
      }
      int n = 0;
      try {
        n = std::stoi(value);
      } catch (const std::exception&) {
        return Usage();
      }
      if (n < 1 || (arg == "--scale" && n > 8)) return Usage();
      (arg == "--scale" ? scale : image) = n;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != (live ? 1u : 2u) || (live && image != 0)) return Usage();
  std::vector<uint8_t> cells;
  std::optional<vga::Cursor> cursor;
  if (live ? !RunProgram(keys, cells, cursor) : !LoadCells(files[0], image, cells)) return 1;
  return WritePng(files.back(), vga::Render(cells.data(), pc::StandardPalette(), cursor), scale) ? 0 : 1;
}
