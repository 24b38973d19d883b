// Image files as the tool reads and writes them, and images as it holds them
// in C++: 32-bit words, alpha in bits 24-31, red 16-23, green 8-15, blue
// 0-7, rows from the top with no gap.
//
// Files are read and written with libvips, whose loaders are restricted to
// PNG, JPEG, WebP, TIFF and GIF (anything else is refused by its first
// bytes, with its name); pictures of 16 bits per channel are read at 8.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/paths.h"

namespace kessrond_tool {

class OutputFile;
struct SaveOptions;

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

// Starts the image library (once, before any other call here) with its
// untrusted loaders blocked; false with a message when it cannot start.
[[nodiscard]] bool StartImageLibrary(const char* argv0, std::string& error);

// What a picture carries besides its pixels, handed from input to output.
struct Metadata {
  std::string icc, exif, xmp;  // the raw blocks, empty when absent
  // The EXIF entries as the image library reads them ("exif-ifd0-Artist"),
  // which it writes back into the EXIF block.
  std::vector<std::pair<std::string, std::string>> exifEntries;
  double xres = 0, yres = 0;  // pixels per millimetre; 0 when not known
  int orientation = 1;        // the EXIF orientation the pixels are stored in
};

struct LoadOptions {
  bool autorotate = true;  // turn the pixels as the EXIF orientation says
};

// A decoded file: size first, then the pixels, written straight into memory
// the caller provides (so a Lua host can decode into a userdata block).
class ImageReader {
 public:
  ImageReader();
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Opens a file ("-": standard input) and reads its header; on failure
  // returns false with one line in `error` naming the file (missing,
  // unreadable, a format that is not read, too large).
  [[nodiscard]] bool Open(const std::string& path, std::string& error,
                          const LoadOptions& options = {});
  // The same for bytes in memory that stay valid until Decode() returns;
  // `name` stands for the file in messages.
  [[nodiscard]] bool OpenMemory(const void* data, std::size_t size, const std::string& name,
                                std::string& error, const LoadOptions& options = {});
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  const Metadata& metadata() const { return metadata_; }
  // Decodes into `out`, which holds width*height words.
  [[nodiscard]] bool Decode(std::uint32_t* out, std::string& error);
  // Instead of Decode: writes the picture straight into an open output
  // (see SaveImage), decoding as it encodes, for a call that would change
  // nothing. The pixels are those Decode and SaveImage would give; an
  // alpha band of the input is kept even where it is all opaque. The
  // reader's metadata goes along unless `options` names other.
  [[nodiscard]] bool CopyTo(OutputFile& output, const SaveOptions& options, std::string& error);

 private:
  struct State;
  bool Start(std::string& error, const LoadOptions& options);

  std::string name_;
  State* state_;
  std::int32_t width_ = 0, height_ = 0;
  Metadata metadata_;
};

// True for an animated WebP file (which ffmpeg's decoder does not read).
bool IsAnimatedWebp(const std::string& path);

// The frames of an animated WebP, one after another, as the image library
// composes them (each frame over the ones before, with alpha).
class AnimationReader {
 public:
  AnimationReader();
  ~AnimationReader();
  AnimationReader(const AnimationReader&) = delete;
  AnimationReader& operator=(const AnimationReader&) = delete;

  // Reads the header; false with one line in `error` naming the file.
  [[nodiscard]] bool Open(const std::string& path, std::string& error);
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  int frames() const { return frames_; }
  // Each frame's time on screen, in milliseconds.
  const std::vector<int>& delays() const { return delays_; }
  bool AtEnd() const { return next_ >= frames_; }
  // Decodes the next frame into `out` (width*height words); false with
  // one line in `error` when the data is damaged.
  [[nodiscard]] bool Next(std::uint32_t* out, std::string& error);

 private:
  struct State;
  std::string name_;
  State* state_;
  std::int32_t width_ = 0, height_ = 0;
  int frames_ = 0, next_ = 0;
  std::vector<int> delays_;
};

[[nodiscard]] bool LoadImage(const std::string& path, Image& image, std::string& error,
                             Metadata* metadata = nullptr, const LoadOptions& options = {});

enum class ImageFormat { kPng, kJpeg, kWebp, kTiff };

// "png", "jpg"/"jpeg", "webp", "tif"/"tiff" in any case; false otherwise.
[[nodiscard]] bool ParseImageFormat(const std::string& name, ImageFormat& format);
const char* ImageFormatName(ImageFormat format);
// The format a file name asks for by its extension; false with one line
// in `error` when it asks for none that can be written.
[[nodiscard]] bool FormatFromName(const std::string& path, ImageFormat& format, std::string& error);

struct SaveOptions {
  bool formatGiven = false;  // otherwise from the name (PNG for "-" and devices)
  ImageFormat format = ImageFormat::kPng;
  int quality = 90;                     // JPEG and WebP, 1 to 100
  int compression = 6;                  // PNG, 0 to 9
  std::uint32_t background = 0xffffff;  // what alpha is flattened on for JPEG
  const Metadata* metadata = nullptr;   // carried into the file
};

// The format a save to `path` with `options` writes; false with one line
// in `error` when there is none. For checking before any work is done.
[[nodiscard]] bool ChooseFormat(const std::string& path, const SaveOptions& options,
                                ImageFormat& format, std::string& error);

// Encodes the pixels into an output that is open (see output_file.h) and
// leaves committing it to the caller.
[[nodiscard]] bool SaveImage(OutputFile& output, std::int32_t width, std::int32_t height,
                             const std::uint32_t* pixels, const SaveOptions& options,
                             std::string& error);
// Opens `path`, encodes and commits: a failure leaves no partial file and
// an old file as it was.
[[nodiscard]] bool SaveImage(const std::string& path, std::int32_t width, std::int32_t height,
                             const std::uint32_t* pixels, std::string& error,
                             const SaveOptions& options = {});
[[nodiscard]] inline bool SaveImage(const std::string& path, const Image& image, std::string& error,
                                    const SaveOptions& options = {}) {
  return SaveImage(path, image.width, image.height, image.pixels.data(), error, options);
}

}  // namespace kessrond_tool
