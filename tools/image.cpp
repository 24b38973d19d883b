// Reading and writing image files with stb_image and stb_image_write.
#include "tools/image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kessrond_tool {
namespace {

std::string Quote(const std::string& path) { return "'" + path + "'"; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

void WriteToFile(void* context, void* data, int size) {
  auto* state = static_cast<std::pair<std::FILE*, bool>*>(context);
  if (state->second && std::fwrite(data, 1, static_cast<std::size_t>(size), state->first) !=
                           static_cast<std::size_t>(size))
    state->second = false;
}

// The size that a PNG or BMP header gives (false for other files).
bool HeaderSize(const std::vector<unsigned char>& b, std::int64_t& width, std::int64_t& height) {
  auto be32 = [&](std::size_t i) {
    return (std::int64_t{b[i]} << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3];
  };
  auto le32 = [&](std::size_t i) {
    return static_cast<std::int32_t>(std::uint32_t{b[i]} | (std::uint32_t{b[i + 1]} << 8) |
                                     (std::uint32_t{b[i + 2]} << 16) |
                                     (std::uint32_t{b[i + 3]} << 24));
  };
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (b.size() >= 24 && std::memcmp(b.data(), kPng, 8) == 0 && std::memcmp(&b[12], "IHDR", 4) == 0) {
    width = be32(16);
    height = be32(20);
    return true;
  }
  if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
    width = le32(18);
    height = std::abs(static_cast<std::int64_t>(le32(22)));  // negative: rows from the top
    return true;
  }
  return false;
}

}  // namespace

bool FitsPixelMemory(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return false;
  if (width == 0 || height == 0) return true;
  if (width > (std::int64_t{1} << 31) || height > (std::int64_t{1} << 31)) return false;
  return width * height * 4 < (std::int64_t{1} << 31);
}

bool ImageReader::Open(const std::string& path, std::string& error) {
  path_ = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot read " + Quote(path) + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "cannot read " + Quote(path) + ": it is a directory";
    return false;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    error = "cannot read " + Quote(path) + ": " + std::strerror(errno);
    return false;
  }
  bytes_.clear();
  unsigned char chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes_.insert(bytes_.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
    if (bytes_.size() > (std::size_t{1} << 31) - sizeof chunk) {
      error = "cannot read " + Quote(path) + ": the file is too large";
      return false;
    }
  }
  if (std::ferror(file.get())) {
    error = "cannot read " + Quote(path) + ": " + std::strerror(errno);
    return false;
  }
  if (bytes_.empty()) {
    error = Quote(path) + " is empty, not an image";
    return false;
  }
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes_.data(), static_cast<int>(bytes_.size()), &w, &h, &comp)) {
    // The decoder refuses some sizes itself before it tells them; the
    // headers of PNG and BMP files still say what the size is.
    std::int64_t hw = 0, hh = 0;
    if (HeaderSize(bytes_, hw, hh) && !FitsPixelMemory(hw, hh))
      error = Quote(path) + " is " + std::to_string(hw) + " x " + std::to_string(hh) +
              " pixels: too large (width * height * 4 must stay below 2^31)";
    else
      error = Quote(path) + " is not a PNG, JPEG, BMP or TGA image";
    return false;
  }
  if (!FitsPixelMemory(w, h) || w == 0 || h == 0) {
    error = Quote(path) + " is " + std::to_string(w) + " x " + std::to_string(h) +
            " pixels: too large (width * height * 4 must stay below 2^31)";
    if (w == 0 || h == 0) error = Quote(path) + " has no pixels";
    return false;
  }
  width_ = w;
  height_ = h;
  return true;
}

bool ImageReader::Decode(std::uint32_t* out, std::string& error) {
  int w = 0, h = 0, comp = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> rgba(
      stbi_load_from_memory(bytes_.data(), static_cast<int>(bytes_.size()), &w, &h, &comp, 4),
      &stbi_image_free);
  if (!rgba) {
    error = "cannot decode " + Quote(path_) + ": " + stbi_failure_reason();
    return false;
  }
  if (w != width_ || h != height_) {
    error = "cannot decode " + Quote(path_) + ": its size changed while reading";
    return false;
  }
  const std::size_t n = static_cast<std::size_t>(w) * h;
  const unsigned char* p = rgba.get();
  for (std::size_t i = 0; i < n; ++i, p += 4)
    out[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
             (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
  bytes_.clear();
  bytes_.shrink_to_fit();
  return true;
}

bool LoadImage(const std::string& path, Image& image, std::string& error) {
  ImageReader reader;
  if (!reader.Open(path, error)) return false;
  Image loaded(reader.width(), reader.height());
  if (!reader.Decode(loaded.pixels.data(), error)) return false;
  image = std::move(loaded);
  return true;
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeDirectories(const std::string& dir, std::string& error) {
  std::string partial;
  std::size_t start = 0;
  while (start <= dir.size()) {
    std::size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    partial = dir.substr(0, slash);
    start = slash + 1;
    if (partial.empty() || partial == ".") continue;
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create directory " + Quote(partial) + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "cannot create directory " + Quote(dir) + ": " + std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

bool SaveImage(const std::string& path, std::int32_t width, std::int32_t height,
               const std::uint32_t* pixels, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "cannot write " + Quote(path) + ": the image has no pixels";
    return false;
  }
  if (!FitsPixelMemory(width, height)) {
    error = "cannot write " + Quote(path) + ": the image is too large";
    return false;
  }
  const std::string ext = Extension(path);
  const std::size_t n = static_cast<std::size_t>(width) * height;
  std::vector<unsigned char> rgba(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t p = pixels[i];
    rgba[4 * i + 0] = static_cast<unsigned char>(p >> 16);
    rgba[4 * i + 1] = static_cast<unsigned char>(p >> 8);
    rgba[4 * i + 2] = static_cast<unsigned char>(p);
    rgba[4 * i + 3] = static_cast<unsigned char>(p >> 24);
  }

  // The temporary file lies in the target's directory, so the rename that
  // puts it in place never crosses file systems.
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) {
    error = "cannot write " + Quote(path) + ": no file name";
    return false;
  }
  std::string temp = dir + "." + base + ".tmp-XXXXXX";
  const int fd = ::mkstemp(&temp[0]);
  if (fd < 0) {
    error = "cannot write " + Quote(path) + ": " + std::strerror(errno);
    return false;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    error = "cannot write " + Quote(path) + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  std::pair<std::FILE*, bool> state{file, true};
  int ok = 0;
  if (ext == "bmp") {
    ok = stbi_write_bmp_to_func(WriteToFile, &state, width, height, 4, rgba.data());
  } else if (ext == "tga") {
    ok = stbi_write_tga_to_func(WriteToFile, &state, width, height, 4, rgba.data());
  } else if (ext == "jpg" || ext == "jpeg") {
    ok = stbi_write_jpg_to_func(WriteToFile, &state, width, height, 4, rgba.data(), 95);
  } else {
    ok = stbi_write_png_to_func(WriteToFile, &state, width, height, 4, rgba.data(), width * 4);
  }
  const int saved_errno = errno;
  const bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!ok || !state.second || !flushed || !closed) {
    error = "cannot write " + Quote(path) + ": " +
            (ok ? std::strerror(state.second ? errno : saved_errno) : "the encoder failed");
    ::unlink(temp.c_str());
    return false;
  }
  // mkstemp makes the file private; give it the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp.c_str(), 0666 & ~mask);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + Quote(path) + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace kessrond_tool
