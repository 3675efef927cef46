// Draws the program's icon: the Q of the title screen's logo, rendered from the
// stored title image by the VGA renderer and centred on a black rounded tile. Its
// pixels stay square, as in the 720x400 screenshots: at the monitor's 4:3 the Q is
// too thin to fill a square icon.
//
//   icon SIZE OUT.png
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "platform/pc.h"
#include "platform/vga_render.h"

namespace {

// The Q with its drop shadow, in cells of the title image.
constexpr int kFirstColumn = 6, kColumns = 9, kFirstRow = 4, kRows = 7;
constexpr size_t kImageHeaderBytes = 6;

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

// Resamples a w x h picture to nw x nh by area: each new pixel is the mean of the
// source area it covers, so thin strokes fade instead of vanishing.
std::vector<Rgba> Resample(const std::vector<Rgba>& src, int w, int h, int nw, int nh) {
  auto weights = [](int from, int to) {
    std::vector<std::vector<std::pair<int, double>>> taps(static_cast<size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
      const double lo = i * step, hi = lo + step;
      for (int j = static_cast<int>(lo); j < from && j < hi; ++j) {
        const double cover = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
        if (cover > 0) taps[static_cast<size_t>(i)].push_back({j, cover / step});
      }
    }
    return taps;
  };
  const auto tx = weights(w, nw), ty = weights(h, nh);
  std::vector<Rgba> mid(static_cast<size_t>(nw) * h), out(static_cast<size_t>(nw) * nh);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < nw; ++x)
      for (auto [j, k] : tx[static_cast<size_t>(x)]) {
        const Rgba& s = src[static_cast<size_t>(y) * w + j];
        Rgba& d = mid[static_cast<size_t>(y) * nw + x];
        d.r += s.r * k, d.g += s.g * k, d.b += s.b * k, d.a += s.a * k;
      }
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x)
      for (auto [j, k] : ty[static_cast<size_t>(y)]) {
        const Rgba& s = mid[static_cast<size_t>(j) * nw + x];
        Rgba& d = out[static_cast<size_t>(y) * nw + x];
        d.r += s.r * k, d.g += s.g * k, d.b += s.b * k, d.a += s.a * k;
      }
  return out;
}

// How much of the pixel (x, y) lies inside a square of side n with rounded corners,
// sampled 4x4.
double TileCover(int x, int y, int n) {
  const double radius = n / 6.0;
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
      const double dx = std::max({radius - px, 0.0, px - (n - radius)});
      const double dy = std::max({radius - py, 0.0, py - (n - radius)});
      inside += dx * dx + dy * dy <= radius * radius;
    }
  return inside / 16.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: icon SIZE OUT.png   (SIZE 16 to 1024)\n");
    return 2;
  }
  const std::vector<uint8_t> rgb = vga::Render(assets::ScreenImages + kImageHeaderBytes, pc::StandardPalette());

  // The Q fills its box to every edge, and the cells left of, above and below it are
  // dark: a redrawn logo fails the build here instead of making a clipped icon.
  auto lit_share = [&](int column, int row, int columns, int rows) {
    int lit = 0;
    for (int y = row * vga::kCellHeight; y < (row + rows) * vga::kCellHeight; ++y)
      for (int x = column * vga::kCellWidth; x < (column + columns) * vga::kCellWidth; ++x) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * vga::kImageWidth + x) * 3];
        lit += (p[0] | p[1] | p[2]) != 0;
      }
    return static_cast<double>(lit) / (columns * vga::kCellWidth * rows * vga::kCellHeight);
  };
  const int last_column = kFirstColumn + kColumns - 1, last_row = kFirstRow + kRows - 1;
  const bool dark_around = lit_share(kFirstColumn - 1, kFirstRow, 1, kRows) == 0 &&
                           lit_share(kFirstColumn, kFirstRow - 1, kColumns, 1) == 0 &&
                           lit_share(kFirstColumn, last_row + 1, kColumns, 1) == 0;
  const bool touches_edges =
      lit_share(kFirstColumn, kFirstRow, 1, kRows) > 0 && lit_share(last_column, kFirstRow, 1, kRows) > 0 &&
      lit_share(kFirstColumn, kFirstRow, kColumns, 1) > 0 && lit_share(kFirstColumn, last_row, kColumns, 1) > 0;
  if (!dark_around || !touches_edges || lit_share(kFirstColumn, kFirstRow, kColumns, kRows) < 0.25) {
    std::fprintf(stderr, "icon: the title logo's Q is no longer in columns %d-%d, rows %d-%d: move the icon's cells\n",
                 kFirstColumn + 1, kFirstColumn + kColumns, kFirstRow + 1, kFirstRow + kRows);
    return 1;
  }

  // The Q's pixels; black is the screen, so it becomes transparent.
  const int w = kColumns * vga::kCellWidth, h = kRows * vga::kCellHeight;
  std::vector<Rgba> q(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(kFirstRow * vga::kCellHeight + y) * vga::kImageWidth +
                               kFirstColumn * vga::kCellWidth + x) *
                              3];
      const bool lit = p[0] || p[1] || p[2];
      q[static_cast<size_t>(y) * w + x] = {p[0] * 1.0, p[1] * 1.0, p[2] * 1.0, lit ? 1.0 : 0.0};
    }

  // The Q as tall as the tile less a margin.
  const int margin = std::max(1, size / 16);
  const int qh = size - 2 * margin;
  const int qw = std::max(1, static_cast<int>(std::lround(static_cast<double>(qh) * w / h)));
  const std::vector<Rgba> small = Resample(q, w, h, qw, qh);

  std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
  const int left = (size - qw) / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Premultiplied colour of the Q over the tile's black.
      Rgba c;
      if (x >= left && x < left + qw && y >= margin && y < margin + qh) c = small[(y - margin) * qw + (x - left)];
      const double tile = TileCover(x, y, size);
      const double alpha = c.a + tile * (1 - c.a);
      uint8_t* d = &out[(static_cast<size_t>(y) * size + x) * 4];
      auto channel = [&](double v) { return static_cast<uint8_t>(std::lround(alpha > 0 ? v / alpha : 0)); };
      d[0] = channel(c.r), d[1] = channel(c.g), d[2] = channel(c.b);
      d[3] = static_cast<uint8_t>(std::lround(alpha * 255));
    }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[2], 0, out.data(), 0, nullptr)) {
    std::fprintf(stderr, "icon: %s: %s\n", argv[2], image.message);
    return 1;
  }
  return 0;
}
