// Pictures the tool draws itself: the bundled sample scene, labels, and
// the contact sheet of the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/image.h"

namespace kessrond_tool {

// The bundled sample: a colourful test scene with gradients, spokes and
// rings, a checkerboard, stripes, text and some transparency.
Image MakeSample(std::int32_t width = 640, std::int32_t height = 480);

// Text with the built-in bitmap font, `scale` screen pixels per font unit,
// blended over the image.
void DrawText(Image& image, int x, int y, const std::string& text, int scale, std::uint32_t argb);
int TextWidth(const std::string& text, int scale);
int TextHeight(int scale);

// Breaks `text` at spaces into lines no wider than `width` (a word wider
// than that is broken where it reaches the edge).
std::vector<std::string> WrapText(const std::string& text, int width, int scale);

// Draws `picture` at (x0, y0) over a grey checkerboard, so that its
// transparency shows; it must lie inside `sheet`.
void PasteOverCheckerboard(Image& sheet, int x0, int y0, const Image& picture);

// An alpha-weighted box-filtered copy `width` pixels wide (never enlarged).
Image Thumbnail(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                std::int32_t thumbWidth);

struct Cell {
  Image picture;
  std::string name;    // shown large
  std::string detail;  // parameters, wrapped under the name
};

// Cells in rows of `columns`, each picture over a checkerboard so that
// transparency shows, labelled underneath; a title line on top.
Image ContactSheet(const std::vector<Cell>& cells, int columns, const std::string& title);

}  // namespace kessrond_tool
