// Images as the tool holds them in C++: 32-bit words, alpha in bits 24-31,
// red 16-23, green 8-15, blue 0-7, rows from the top with no gap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kessrond_tool {

struct Image {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;

  Image() = default;
  Image(std::int32_t w, std::int32_t h, std::uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  std::uint32_t& at(std::int32_t x, std::int32_t y) {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
  std::uint32_t at(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// True when a W x H image has a byte size W*H*4 below 2^31, the most the
// filters take (and W, H >= 0).
bool FitsPixelMemory(std::int64_t width, std::int64_t height);

// A decoded file: size first, then the pixels, written straight into memory
// the caller provides (so a Lua host can decode into a userdata block).
class ImageReader {
 public:
  // Reads and inspects the file; on failure returns false with one line in
  // `error` naming the file (missing, unreadable, not an image, too large).
  bool Open(const std::string& path, std::string& error);
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // Decodes into `out`, which holds width*height words.
  bool Decode(std::uint32_t* out, std::string& error);

 private:
  std::string path_;
  std::vector<unsigned char> bytes_;
  std::int32_t width_ = 0, height_ = 0;
};

bool LoadImage(const std::string& path, Image& image, std::string& error);

// Writes the pixels to `path` by way of a temporary file in the same
// directory that is renamed into place, so a failure leaves no partial file.
// PNG, unless the extension asks for .bmp, .tga (both keep alpha) or
// .jpg/.jpeg (no alpha).
bool SaveImage(const std::string& path, std::int32_t width, std::int32_t height,
               const std::uint32_t* pixels, std::string& error);
inline bool SaveImage(const std::string& path, const Image& image, std::string& error) {
  return SaveImage(path, image.width, image.height, image.pixels.data(), error);
}

// The directory part of a path ("." when it has none) and mkdir -p.
std::string DirName(const std::string& path);
bool MakeDirectories(const std::string& dir, std::string& error);

}  // namespace kessrond_tool
