/*
 * Computes a sample scene, draws text, shrinks images and lays out labelled contact sheets, all in
 * memory. Pixels are 32-bit words with alpha in the top byte, then red, green and blue; they are
 * unpacked to straight colours in doubles, mixed there and rounded back. Text becomes rectangles
 * from the stb font, which are clipped and blended one pixel at a time. A contact sheet is built
 * in two passes, the first measuring and wrapping all labels to fix the sheet's size, the second
 * drawing, and both must wrap with the same width and scale.
 */
#include "tools/picture.h"

#include <algorithm>
#include <cmath>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace kessrond_tool {
namespace {

struct Rgba {
  double r, g, b, a;  // straight (not premultiplied), 0..1
};

// Porter-Duff "over" for straight colours.
Rgba Over(const Rgba& top, const Rgba& under) {
  const double a = top.a + under.a * (1 - top.a);
  // Two fully transparent colours would otherwise divide zero by zero in mix.
  if (a <= 0) return {0, 0, 0, 0};
  // Each colour counts by the share it shows, and dividing by the joint alpha makes the result
  // straight again. White at alpha 0.5 over opaque black: a = 1 and each channel is (1 * 0.5 + 0 *
  // 1 * 0.5) / 1 = 0.5.
  auto mix = [&](double t, double u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
  return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

std::uint32_t ToPixel(const Rgba& c) {
  auto q = [](double v) {
    // The clamp keeps a value slightly out of range from spilling into the neighbouring channel's
    // bits. Rounding to nearest brings a pixel from FromPixel back unchanged; truncating could
    // lose a step.
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  };
  return (q(c.a) << 24) | (q(c.r) << 16) | (q(c.g) << 8) | q(c.b);
}

Rgba FromPixel(std::uint32_t p) {
  return {((p >> 16) & 255) / 255.0, ((p >> 8) & 255) / 255.0, (p & 255) / 255.0,
          (p >> 24) / 255.0};
}

Rgba Hsv(double h, double s, double v, double a = 1) {
  // The second fmod brings negative hues into range: -30 becomes 330, then 5.5, which is sector 5
  // (the default case) with f = 0.5.
  h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0) / 60.0;
  const int i = static_cast<int>(h);
  const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0:
      return {v, t, p, a};
    case 1:
      return {q, v, p, a};
    case 2:
      return {p, v, t, a};
    case 3:
      return {p, q, v, a};
    case 4:
      return {t, p, v, a};
    default:
      return {v, p, q, a};
  }
}

constexpr double kPi = 3.141592653589793;

// The scene at a real position, in units of the image height.
Rgba Scene(double x, double y, double aspect) {
  // Sky to ground: hue across, light fading downwards.
  Rgba c = Hsv(200 + 140 * x / aspect + 40 * y, 0.55, 0.98 - 0.3 * y);

  // Spokes about the middle: twelve pairs of light and dark wedges.
  const double mx = 0.5 * aspect, my = 0.5;
  const double dx = x - mx, dy = y - my, r = std::sqrt(dx * dx + dy * dy);
  const double spoke = std::sin(std::atan2(dy, dx) * 12);
  // The white fades from alpha 0.28 at the middle to 0 at radius 0.46, so the wedges end without
  // an edge. Dark wedges get alpha 0, which leaves the sky as it is.
  if (r < 0.46) c = Over({1, 1, 1, (spoke > 0 ? 0.28 : 0.0) * (1 - r / 0.46)}, c);

  // Rings of a target on the left.
  const double tx = x - 0.27, ty = y - 0.4, tr = std::sqrt(tx * tx + ty * ty);
  if (tr < 0.2) {
    // Rings are 0.025 wide, so the radius of 0.2 holds eight, from a red one at the centre (index
    // 0) to a pale one outside (index 7).
    const bool band = static_cast<int>(tr / 0.025) % 2 == 0;
    c = Over(band ? Rgba{0.95, 0.2, 0.15, 1} : Rgba{1, 0.97, 0.9, 1}, c);
  }

  // Checkerboard tile on the lower right.
  if (x > aspect - 0.42 && x < aspect - 0.06 && y > 0.56 && y < 0.92) {
    // The tile is 0.36 wide and a square 0.045, which makes eight by eight. The test above keeps
    // both indices from going negative, so the remainder is 0 or 1.
    const int cx = static_cast<int>(std::floor((x - (aspect - 0.42)) / 0.045));
    const int cy = static_cast<int>(std::floor((y - 0.56) / 0.045));
    c = Over((cx + cy) % 2 ? Rgba{0.08, 0.1, 0.2, 1} : Rgba{0.98, 0.86, 0.2, 1}, c);
  }

  // Diagonal stripes on the lower left.
  if (x > 0.06 && x < 0.5 && y > 0.66 && y < 0.94) {
    // u is constant along lines of equal x + y, which sets the slant; the first half of each 0.03
    // period is painted.
    const double u = (x + y) / 0.03;
    if (u - std::floor(u) < 0.5) c = Over({0.1, 0.35, 0.15, 0.85}, c);
  }

  // Three translucent discs, mixed where they overlap.
  const Rgba discs[3] = {{1, 0.1, 0.3, 0.6}, {0.1, 0.85, 0.3, 0.6}, {0.15, 0.35, 1, 0.6}};
  for (int k = 0; k < 3; ++k) {
    // Centres lie at 90, 210 and 330 degrees, 0.11 from the middle; the sine is subtracted because
    // y grows downwards, which puts the first disc on top. With a radius of 0.14 all three cover
    // the middle, later ones over earlier ones.
    const double a = kPi / 2 + k * 2 * kPi / 3;
    const double ex = x - (mx + 0.11 * std::cos(a)), ey = y - (my - 0.11 * std::sin(a));
    if (ex * ex + ey * ey < 0.14 * 0.14) c = Over(discs[k], c);
  }

  // Transparency: the right edge fades out, and a hole lets the
  // background through entirely.
  const double fade = std::clamp((aspect - x) / 0.16, 0.0, 1.0);
  // Alpha is changed only after all shapes are drawn, since an opaque shape put over it later
  // would fill it again. It falls from full at 0.16 before the right edge to a quarter at the
  // edge.
  c.a *= 0.25 + 0.75 * fade;
  const double hx = x - (aspect - 0.22), hy = y - 0.25;
  if (hx * hx + hy * hy < 0.09 * 0.09) c.a = 0;
  return c;
}

void BlendPixel(Image& image, int x, int y, const Rgba& top) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  std::uint32_t& p = image.at(x, y);
  p = ToPixel(Over(top, FromPixel(p)));
}

void FillRect(Image& image, int x0, int y0, int x1, int y1, const Rgba& c) {
  // The far edges are exclusive, so touching rectangles never blend a pixel twice. Clipping in the
  // loop bounds lets text run past the image, as a title wider than a small sample does.
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) BlendPixel(image, x, y, c);
}

}  // namespace

Image MakeSample(std::int32_t width, std::int32_t height) {
  Image image(width, height);
  const double aspect = static_cast<double>(width) / height;
  constexpr int kSub = 3;  // 3 x 3 samples per pixel smooth the edges
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgba sum{0, 0, 0, 0};
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          // Samples sit at 1/6, 1/2 and 5/6 of the pixel. Both axes are divided by the height, so
          // circles stay round at any aspect.
          const Rgba c =
              Scene((x + (sx + 0.5) / kSub) / height, (y + (sy + 0.5) / kSub) / height, aspect);
          sum.r += c.r * c.a;
          sum.g += c.g * c.a;
          sum.b += c.b * c.a;
          sum.a += c.a;
        }
      }
      // Colour is averaged by alpha but alpha over all nine samples. With six opaque samples of
      // one colour and three in the hole, the pixel keeps that colour at alpha 2/3 and does not
      // darken.
      const Rgba mean =
          sum.a > 0 ? Rgba{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / (kSub * kSub)}
                    : Rgba{0, 0, 0, 0};
      image.at(x, y) = ToPixel(mean);
    }
  }
  // Text scales are whole numbers: a height of 480 gives 6 for the title and 2 for the line below,
  // and small images stop at 1.
  const int big = std::max(1, height / 80);
  const std::string title = "KESSROND";
  const int tx = (width - TextWidth(title, big)) / 2, ty = height / 16;
  // The shadow goes first so that the title covers it.
  DrawText(image, tx + big / 2 + 1, ty + big / 2 + 1, title, big, 0xA0000000u);
  DrawText(image, tx, ty, title, big, 0xFFFFFFFFu);
  const int small = std::max(1, height / 240);
  const std::string line = "seven filters for Lua hosts";
  DrawText(image, (width - TextWidth(line, small)) / 2, ty + TextHeight(big) + big * 3, line, small,
           0xFF101828u);
  return image;
}

int TextWidth(const std::string& text, int scale) {
  return stb_easy_font_width(const_cast<char*>(text.c_str())) * scale;
}

int TextHeight(int scale) { return 7 * scale; }

void DrawText(Image& image, int x, int y, const std::string& text, int scale, std::uint32_t argb) {
  // Each character is a handful of axis-aligned quads of 4 vertices,
  // 16 bytes each: x, y, z as floats and a colour.
  std::vector<char> buffer(text.size() * 1200 + 64);  // room for the most complex glyphs
  // The buffer size keeps the library from writing past the end. The null colour is enough because
  // the vertex colours are not read; `argb` is used for every quad.
  const int quads = stb_easy_font_print(0, 0, const_cast<char*>(text.c_str()), nullptr,
                                        buffer.data(), static_cast<int>(buffer.size()));
  const Rgba colour = FromPixel(argb);
  for (int q = 0; q < quads; ++q) {
    const float* v = reinterpret_cast<const float*>(buffer.data() + q * 64);
    // With four floats to a vertex, v[8] and v[9] are the x and y of the third one, the corner
    // opposite the first.
    const float x0 = v[0], y0 = v[1], x1 = v[8], y1 = v[9];
    FillRect(image, x + static_cast<int>(std::lround(x0 * scale)),
             y + static_cast<int>(std::lround(y0 * scale)),
             x + static_cast<int>(std::lround(x1 * scale)),
             y + static_cast<int>(std::lround(y1 * scale)), colour);
  }
}

Image Thumbnail(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                std::int32_t thumbWidth) {
  // A thumbnail is never wider than its source. The height follows in proportion, 1000 x 500 at
  // 300 giving 150, but stays at least 1 for very flat images.
  const int tw = std::max(1, std::min(thumbWidth, width));
  const int th =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * tw / width)));
  Image thumb(tw, th);
  for (int ty = 0; ty < th; ++ty) {
    // Each box ends where the next begins, so no source pixel is skipped or counted twice: 10 rows
    // into 4 split at 0, 2, 5, 7 and 10. The product is taken in long long because it can pass 32
    // bits.
    const int y0 = static_cast<int>(static_cast<long long>(ty) * height / th);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(ty + 1) * height / th));
    for (int tx = 0; tx < tw; ++tx) {
      const int x0 = static_cast<int>(static_cast<long long>(tx) * width / tw);
      const int x1 =
          std::max(x0 + 1, static_cast<int>(static_cast<long long>(tx + 1) * width / tw));
      // The plain sums ignore alpha. They serve only a box that is wholly transparent, where the
      // weighted sums are zero, so its colour survives under alpha 0.
      double r = 0, g = 0, b = 0, a = 0, plain[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const Rgba c = FromPixel(pixels[static_cast<std::size_t>(y) * width + x]);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
          plain[0] += c.r;
          plain[1] += c.g;
          plain[2] += c.b;
        }
      }
      const double n = static_cast<double>(y1 - y0) * (x1 - x0);
      thumb.at(tx, ty) = ToPixel(a > 0 ? Rgba{r / a, g / a, b / a, a / n}
                                       : Rgba{plain[0] / n, plain[1] / n, plain[2] / n, 0});
    }
  }
  return thumb;
}

// Fills each line with as many words as fit. Empty text gives no lines at all.
std::vector<std::string> WrapText(const std::string& text, int width, int scale) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    // A word wider than the line (a long file name) is broken where it
    // reaches the edge.
    while (TextWidth(word, scale) > width && word.size() > 1) {
      // Taking at least one character each turn lets the loop end even when a single character is
      // wider than the line.
      std::size_t fit = 1;
      while (fit < word.size() && TextWidth(word.substr(0, fit + 1), scale) <= width) ++fit;
      // The line begun so far goes out before the broken word's pieces, which keeps the text in
      // order.
      if (!line.empty()) lines.push_back(line);
      lines.push_back(word.substr(0, fit));
      line.clear();
      word = word.substr(fit);
    }
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && TextWidth(longer, scale) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The picture must fit in the sheet at (x0, y0), as there is no clipping here. Its pixels replace
// the sheet's and end up opaque, because the board beneath them is.
void PasteOverCheckerboard(Image& sheet, int x0, int y0, const Image& picture) {
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const bool light = ((x / 8) + (y / 8)) % 2 == 0;
      const Rgba board = light ? Rgba{0.8, 0.8, 0.8, 1} : Rgba{0.55, 0.55, 0.55, 1};
      sheet.at(x0 + x, y0 + y) = ToPixel(Over(FromPixel(picture.at(x, y)), board));
    }
  }
}

Image ContactSheet(const std::vector<Cell>& cells, int columns, const std::string& title) {
  const int margin = 12, nameScale = 2, detailScale = 1;
  int cellWidth = 0, pictureHeight = 0;
  for (const Cell& c : cells) {
    // Names are never wrapped, so the widest one can widen every cell; details are wrapped to the
    // width found here, which therefore has to be final before they are measured.
    cellWidth = std::max({cellWidth, c.picture.width, TextWidth(c.name, nameScale)});
    pictureHeight = std::max(pictureHeight, c.picture.height);
  }
  std::size_t detailLines = 1;
  for (const Cell& c : cells)
    detailLines = std::max(detailLines, WrapText(c.detail, cellWidth, detailScale).size());
  const int lineHeight = TextHeight(detailScale) + 4;
  const int labelHeight =
      6 + TextHeight(nameScale) + 6 + static_cast<int>(detailLines) * lineHeight;
  const int cellHeight = pictureHeight + labelHeight;
  // Rounds up, so `columns` must be at least 1: 7 cells in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
  const int titleHeight = TextHeight(2) + 2 * margin;
  Image sheet(margin + columns * (cellWidth + margin), titleHeight + rows * (cellHeight + margin),
              0xFF1E2127u);
  std::string heading = title;
  // Each turn drops four characters and adds three dots, so the heading gets one shorter:
  // "abcdefgh" becomes "abcd...", then "abc...".
  while (heading.size() > 4 && TextWidth(heading, 2) > sheet.width - 2 * margin)
    heading = heading.substr(0, heading.size() - 4) + "...";
  DrawText(sheet, margin, margin, heading, 2, 0xFFF2F2F2u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
    const int x0 = margin + col * (cellWidth + margin),
              y0 = titleHeight + row * (cellHeight + margin);
    PasteOverCheckerboard(sheet, x0, y0, c.picture);
    // Labels start under the picture's own height, not the tallest one's, so a low picture leaves
    // its spare room below the text.
    int ty = y0 + c.picture.height + 6;
    DrawText(sheet, x0, ty, c.name, nameScale, 0xFFFFFFFFu);
    ty += TextHeight(nameScale) + 6;
    for (const std::string& line : WrapText(c.detail, cellWidth, detailScale)) {
      DrawText(sheet, x0, ty, line, detailScale, 0xFFB8C0CCu);
      ty += lineHeight;
    }
  }
  return sheet;
}

}  // namespace kessrond_tool
