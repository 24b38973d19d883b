// Reading and writing image files with libvips.
#include "tools/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "tools/jpeg_check.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/text.h"

namespace kessrond_tool {
namespace {

const char kReadable[] = "kessrond reads PNG, JPEG, WebP, TIFF and GIF";

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// The library's last error as one line, and the error cleared: its first
// two messages without the names of the library's own steps
// ("target: write error", "unix error: No space left on device" become
// "write error: No space left on device"); the file is named by the caller.
std::string LibraryError(bool* fromLoader = nullptr) {
  const std::string buffer = vips_error_buffer();
  // A streamed copy fails first in its decoder or first in its output: the
  // output's messages speak of the target or of writing.
  if (fromLoader) {
    const std::string first = buffer.substr(0, buffer.find('\n'));
    *fromLoader =
        first.find("target") == std::string::npos && first.find("write") == std::string::npos;
  }
  vips_error_clear();
  std::string text;
  std::size_t start = 0;
  const int most = fromLoader && *fromLoader ? 1 : 2;  // what the decoder said, not the fallout
  for (int lines = 0; lines < most && start < buffer.size(); ++lines) {
    std::size_t end = buffer.find('\n', start);
    if (end == std::string::npos) end = buffer.size();
    std::string line = buffer.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 12, "unix error: ") == 0) line.erase(0, 12);
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos && line.find(' ') > colon) line.erase(0, colon + 2);
    if (!line.empty()) text += (text.empty() ? "" : ": ") + line;
  }
  return text.empty() ? "the image library failed" : text;
}

void Unref(VipsImage*& image) {
  if (image) g_object_unref(image);
  image = nullptr;
}

// Replaces `image` by the result of an operation on it; false (and
// `image` kept) when the operation failed.
template <typename Op>
bool Then(VipsImage*& image, Op op) {
  VipsImage* next = nullptr;
  if (op(image, &next) != 0) return false;
  g_object_unref(image);
  image = next;
  return true;
}

enum class Loader { kNone, kPng, kJpeg, kWebp, kTiff, kGif };

// What the first bytes say a file is.
struct Magic {
  const unsigned char* b;
  std::size_t n;
  // A literal's bytes, zeros included, at offset `at`.
  template <std::size_t N>
  bool operator()(const char (&magic)[N], std::size_t at = 0) const {
    return n >= at + N - 1 && std::memcmp(b + at, magic, N - 1) == 0;
  }
};

// The loader the image library itself finds for a source, when it is one
// of the five the tool reads (the others are blocked or not asked).
Loader FindLoader(VipsSource* source) {
  const char* found = vips_foreign_find_load_source(source);
  if (!found) {
    vips_error_clear();
    return Loader::kNone;
  }
  const std::string name = Lower(found);
  auto is = [&](const char* format) { return name.find(format) != std::string::npos; };
  if (is("png")) return Loader::kPng;
  if (is("jpeg")) return Loader::kJpeg;
  if (is("webp")) return Loader::kWebp;
  if (is("tiff")) return Loader::kTiff;
  if (is("gif")) return Loader::kGif;
  return Loader::kNone;
}

// What the first bytes say a file is that the tool does not read, for the
// refusal: the name of its kind, or null.
const char* RefusedKind(const unsigned char* b, std::size_t n) {
  const Magic starts{b, n};
  if (n >= 3 && b[0] == 'P' && std::strchr("1234567fF", b[1]) && b[1] && std::isspace(b[2]))
    return "a Netpbm image";
  if (starts("BM")) return "a BMP image";
  if (starts("#?RADIANCE") || starts("#?RGBE")) return "a Radiance HDR image";
  if (starts("%PDF")) return "a PDF document";
  if (starts("\xff\x0a") || starts("\x00\x00\x00\x0cJXL ")) return "a JPEG XL image";
  if (starts("\x00\x00\x00\x0cjP  ")) return "a JPEG 2000 image";
  if (starts("ftypavif", 4) || starts("ftypavis", 4)) return "an AVIF image";
  if (starts("ftyphei", 4) || starts("ftypmif1", 4) || starts("ftypheix", 4)) return "a HEIF image";
  if (starts("8BPS")) return "a Photoshop document";
  if (starts("v/1\x01")) return "an OpenEXR image";
  if (starts("SIMPLE  =")) return "a FITS file";
  if (starts("qoif")) return "a QOI image";
  if (starts("DDS ")) return "a DirectDraw Surface";
  if (starts("\x00\x00\x01\x00") && n >= 6) return "a Windows icon";
  if (starts("\x08\xf2\xa6\xb6") || starts("\xb6\xa6\xf2\x08")) return "a VIPS image";
  std::size_t i = 0;
  while (i < n && std::isspace(b[i])) ++i;
  if (n - i >= 4 && (std::memcmp(b + i, "<svg", 4) == 0 || std::memcmp(b + i, "<?xm", 4) == 0))
    return "an SVG or XML document";
  return nullptr;
}

// The size a PNG header gives, before the decoder is asked.
bool PngHeaderSize(const unsigned char* b, std::size_t n, std::int64_t& width,
                   std::int64_t& height) {
  if (n < 24 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&](std::size_t i) {
    return (std::int64_t{b[i]} << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3];
  };
  width = be32(16);
  height = be32(20);
  return true;
}

std::string TooLarge(const std::string& name, std::int64_t width, std::int64_t height) {
  return Quote(name) + " is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels: too large (width * height * 4 must stay below 2^31)";
}

struct DecodeTarget {
  std::uint32_t* out;
  std::int32_t width, height;
  int bands;  // 3: no alpha (255), 4: alpha last
};

// One row of 8-bit RGB (alpha 255) or RGBA bytes as pixel words.
void ToWords(const unsigned char* p, int bands, int width, std::uint32_t* row) {
  if (bands == 3) {
    for (int x = 0; x < width; ++x, p += 3)
      row[x] = 0xff000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) |
               std::uint32_t{p[2]};
  } else {
    for (int x = 0; x < width; ++x, p += 4)
      row[x] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
               (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
  }
}

int WriteRows(VipsRegion* region, VipsRect* area, void* a) {
  const auto* target = static_cast<const DecodeTarget*>(a);
  for (int y = area->top; y < area->top + area->height; ++y)
    ToWords(reinterpret_cast<const unsigned char*>(VIPS_REGION_ADDR(region, area->left, y)),
            target->bands, area->width,
            target->out + static_cast<std::size_t>(y) * target->width + area->left);
  Progress::Get().Fraction(static_cast<double>(area->top + area->height) / target->height);
  return 0;
}

// Pixel words handed to the image library as 8-bit bands.
struct WordSource {
  const std::uint32_t* pixels;
  std::int32_t width;
  int bands;  // 3: alpha dropped, 4: kept
};

int GenerateBytes(VipsRegion* out, void*, void* a, void*, gboolean*) {
  const auto* source = static_cast<const WordSource*>(a);
  const VipsRect& r = out->valid;
  for (int y = r.top; y < r.top + r.height; ++y) {
    auto* q = reinterpret_cast<unsigned char*>(VIPS_REGION_ADDR(out, r.left, y));
    const std::uint32_t* p = source->pixels + static_cast<std::size_t>(y) * source->width + r.left;
    if (source->bands == 3) {
      for (int x = 0; x < r.width; ++x, q += 3) {
        q[0] = static_cast<unsigned char>(p[x] >> 16);
        q[1] = static_cast<unsigned char>(p[x] >> 8);
        q[2] = static_cast<unsigned char>(p[x]);
      }
    } else {
      for (int x = 0; x < r.width; ++x, q += 4) {
        q[0] = static_cast<unsigned char>(p[x] >> 16);
        q[1] = static_cast<unsigned char>(p[x] >> 8);
        q[2] = static_cast<unsigned char>(p[x]);
        q[3] = static_cast<unsigned char>(p[x] >> 24);
      }
    }
  }
  return 0;
}

void OnEval(VipsImage*, VipsProgress* progress, void*) {
  Progress::Get().Fraction(progress->percent / 100.0);
}

std::string Blob(VipsImage* image, const char* field) {
  if (vips_image_get_typeof(image, field) == 0) return "";
  const void* data = nullptr;
  std::size_t size = 0;
  if (vips_image_get_blob(image, field, &data, &size) != 0) {
    vips_error_clear();
    return "";
  }
  return std::string(static_cast<const char*>(data), size);
}

void* TakeExifEntry(VipsImage* image, const char* field, GValue*, void* a) {
  auto* m = static_cast<Metadata*>(a);
  const std::string name = field;
  // The orientation is the header's own field, set apart.
  if (name.compare(0, 8, "exif-ifd") != 0 || name.find("Orientation") != std::string::npos)
    return nullptr;
  const char* value = nullptr;
  if (vips_image_get_string(image, field, &value) == 0 && value)
    m->exifEntries.emplace_back(name, value);
  else
    vips_error_clear();
  return nullptr;
}

// The first warning of the image library since the last TakeDamage that
// says the data is damaged: a chunk that fails its checksum, data that
// ends early, a tile that could not be decoded. Decoding runs on the
// library's worker threads, so this is shared.
std::mutex damageMutex;
std::string damage;

bool MeansDamage(const std::string& text) {
  const std::string t = Lower(text);
  for (const char* word : {"error in tile", "crc", "corrupt", "premature", "truncat", "data check",
                           "compressed data", "image data", "read error", "damaged"})
    if (t.find(word) != std::string::npos) return true;
  return false;
}

void OnLibraryWarning(const gchar*, GLogLevelFlags level, const gchar* message, gpointer) {
  if ((level & G_LOG_LEVEL_WARNING) == 0 || !message || !MeansDamage(message)) return;
  std::lock_guard<std::mutex> lock(damageMutex);
  if (damage.empty()) damage = message;
}

// The damage seen since the last call ("" when none), in the decoder's
// words: the library's error where it has one ("error in tile 0 x 464" is
// only its fallout).
std::string TakeDamage() {
  std::string said;
  {
    std::lock_guard<std::mutex> lock(damageMutex);
    said.swap(damage);
  }
  if (said.compare(0, 13, "error in tile") == 0 && vips_error_buffer()[0]) return LibraryError();
  return said;
}

// Float samples (a 32-bit TIFF) are 0 to 1 in the picture's own encoding,
// as image editors and converters show them: scaled to 0-255 and rounded,
// not taken for linear light (the image library's reading of RGB floats,
// which comes out much brighter). Colour spaces with other ranges (Lab,
// XYZ, CMYK) are left to the conversion. False when an operation fails.
bool ScaleFloatSamples(VipsImage*& image) {
  const VipsInterpretation space = vips_image_get_interpretation(image);
  const bool zeroToOne = space == VIPS_INTERPRETATION_scRGB || space == VIPS_INTERPRETATION_sRGB ||
                         space == VIPS_INTERPRETATION_RGB || space == VIPS_INTERPRETATION_B_W ||
                         space == VIPS_INTERPRETATION_MULTIBAND;
  if (!vips_band_format_isfloat(image->BandFmt) || !zeroToOne) return true;
  const VipsInterpretation shown =
      image->Bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
  return Then(image, [](VipsImage* in,
                        VipsImage** out) { return vips_linear1(in, out, 255.0, 0.0, nullptr); }) &&
         Then(image,
              [](VipsImage* in, VipsImage** out) {
                return vips_round(in, out, VIPS_OPERATION_ROUND_RINT, nullptr);
              }) &&
         Then(image,
              [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }) &&
         Then(image, [shown](VipsImage* in, VipsImage** out) {
           return vips_copy(in, out, "interpretation", shown, nullptr);
         });
}

// A JPEG is read to its end marker first: the library's decoder stops at
// the last row, before the damage a file's end may hold.
bool CheckJpeg(VipsSource* source, const std::string& name, std::string& error) {
  std::size_t length = 0;
  const void* data = vips_source_map(source, &length);
  if (!data) {
    error = "cannot read " + name + ": " + LibraryError();
    return false;
  }
  std::string problem;
  if (JpegReadsCleanly(data, length, problem)) return true;
  error = "cannot decode " + name + ": " + problem;
  return false;
}

}  // namespace

bool FitsPixelMemory(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return false;
  if (width == 0 || height == 0) return true;
  if (width > (std::int64_t{1} << 31) || height > (std::int64_t{1} << 31)) return false;
  // W * H * 4 < 2^31, without the product of two 2^31s times 4 overflowing.
  return width * height < (std::int64_t{1} << 29);
}

bool StartImageLibrary(const char* argv0, std::string& error) {
  static bool started = false;
  if (started) return true;
  if (VIPS_INIT(argv0 ? argv0 : "kessrond") != 0) {
    error = "cannot start the image library: " + LibraryError();
    return false;
  }
  // Only the loaders named here are ever called; blocking the rest keeps
  // any other path into the library from reaching them.
  vips_block_untrusted_set(TRUE);
  // The library's warnings ("error in tile 0 x 0") would interleave with
  // ours; what matters comes back as an error and is said once, in a line.
  // A decoder's warning about damaged data is kept, to refuse the file.
  g_log_set_handler("VIPS",
                    static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                    OnLibraryWarning, nullptr);
  // No cached operations: an image made over the caller's pixel memory must
  // not outlive the call that made it.
  vips_cache_set_max(0);
  started = true;
  return true;
}

struct ImageReader::State {
  VipsSource* source = nullptr;
  VipsImage* image = nullptr;  // 8-bit RGBA, ready to be read row by row
  ~State() {
    Unref(image);
    if (source) g_object_unref(source);
  }
};

ImageReader::ImageReader() : state_(new State) {}
ImageReader::~ImageReader() { delete state_; }

bool ImageReader::Open(const std::string& path, std::string& error, const LoadOptions& options) {
  delete state_;
  state_ = new State;
  name_ = path;
  int fd = STDIN_FILENO;
  if (path == "-") {
    name_ = "standard input";
    if (::isatty(STDIN_FILENO) == 1) {
      error = "cannot read '-': standard input is a terminal (pipe a picture in or name a file)";
      return false;
    }
  } else {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      error = "cannot read " + Quote(path) + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      error = "cannot read " + Quote(path) + ": it is a directory";
      return false;
    }
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot read " + Quote(path) + ": " + std::strerror(errno);
      return false;
    }
  }
  state_->source = vips_source_new_from_descriptor(fd);
  if (fd != STDIN_FILENO) ::close(fd);
  if (!state_->source) {
    error = "cannot read " + Quote(name_) + ": " + LibraryError();
    return false;
  }
  return Start(error, options);
}

bool ImageReader::OpenMemory(const void* data, std::size_t size, const std::string& name,
                             std::string& error, const LoadOptions& options) {
  delete state_;
  state_ = new State;
  name_ = name;
  state_->source = vips_source_new_from_memory(data, size);
  if (!state_->source) {
    error = "cannot read " + Quote(name_) + ": " + LibraryError();
    return false;
  }
  return Start(error, options);
}

namespace {

// The loader for a source, from its first bytes and the image library's own
// look at them; kNone with `error` set for a file the tool does not read,
// or a PNG whose header already gives a size too large.
Loader SniffLoader(VipsSource* source, const std::string& path, std::string& error) {
  const std::string name = Quote(path);
  unsigned char* head = nullptr;
  const gint64 got = vips_source_sniff_at_most(source, &head, 32);
  if (got < 0) {
    error = "cannot read " + name + ": " + LibraryError();
    return Loader::kNone;
  }
  if (got == 0) {
    error = name + " is empty, not an image";
    return Loader::kNone;
  }
  const std::size_t n = static_cast<std::size_t>(got);
  // What the first bytes say, read before the library sniffs further
  // (which may move them).
  const char* kind = RefusedKind(head, n);
  std::int64_t w = 0, h = 0;
  const bool pngSize = PngHeaderSize(head, n, w, h);
  const Loader loader = FindLoader(source);
  if (loader == Loader::kNone) {
    error = name + " is " + (kind ? kind : "not an image of a known format") + "; " + kReadable;
    return Loader::kNone;
  }
  if (loader == Loader::kPng && pngSize && !FitsPixelMemory(w, h)) {
    error = TooLarge(path, w, h);
    return Loader::kNone;
  }
  return loader;
}

// Rows are decoded once, top to bottom, as they are copied out; a file that
// ends early is an error, not a picture with a grey bottom. 0 when loaded.
int Load(Loader loader, VipsSource* s, VipsImage** image) {
  const VipsAccess access = VIPS_ACCESS_SEQUENTIAL;
  const VipsFailOn failOn = VIPS_FAIL_ON_WARNING;
  switch (loader) {
    case Loader::kPng:
      return vips_pngload_source(s, image, "access", access, "fail_on", failOn, nullptr);
    case Loader::kJpeg:
      return vips_jpegload_source(s, image, "access", access, "fail_on", failOn, nullptr);
    case Loader::kWebp:
      return vips_webpload_source(s, image, "access", access, "fail_on", failOn, nullptr);
    case Loader::kTiff:
      return vips_tiffload_source(s, image, "access", access, "fail_on", failOn, nullptr);
    case Loader::kGif:
      return vips_gifload_source(s, image, "access", access, "fail_on", failOn, nullptr);
    case Loader::kNone:
      break;
  }
  return -1;
}

// What the file carries besides pixels.
Metadata ReadMetadata(VipsImage* image) {
  Metadata metadata;
  metadata.icc = Blob(image, VIPS_META_ICC_NAME);
  metadata.exif = Blob(image, VIPS_META_EXIF_NAME);
  metadata.xmp = Blob(image, VIPS_META_XMP_NAME);
  vips_image_map(image, TakeExifEntry, &metadata);
  metadata.xres = image->Xres;
  metadata.yres = image->Yres;
  metadata.orientation = vips_image_get_orientation(image);
  if (metadata.orientation < 1 || metadata.orientation > 8) metadata.orientation = 1;
  return metadata;
}

// The picture turned upright as its orientation says, which is then 1.
bool Autorotate(VipsImage*& image, Metadata& metadata) {
  // Turning needs the whole picture at once.
  VipsImage* whole = vips_image_copy_memory(image);
  if (!whole) return false;
  g_object_unref(image);
  image = whole;
  if (!Then(image, [](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); }))
    return false;
  metadata.orientation = 1;
  return true;
}

// Colours as 8-bit sRGB: grey, CMYK, Lab and 16-bit pictures are converted;
// an ICC profile travels with RGB pixels as they are, and is dropped for the
// pixels the conversion made.
bool ToSrgb8(VipsImage*& image, Metadata& metadata) {
  if (!ScaleFloatSamples(image)) return false;
  const VipsInterpretation kept = vips_image_get_interpretation(image);
  if (kept == VIPS_INTERPRETATION_CMYK) metadata.icc.clear();
  if (kept != VIPS_INTERPRETATION_sRGB && kept != VIPS_INTERPRETATION_RGB &&
      vips_colourspace_issupported(image) && !Then(image, [](VipsImage* in, VipsImage** out) {
        return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
      }))
    return false;
  if (image->BandFmt == VIPS_FORMAT_USHORT && !Then(image, [](VipsImage* in, VipsImage** out) {
        return vips_rshift_const1(in, out, 8, nullptr);
      }))
    return false;
  return image->BandFmt == VIPS_FORMAT_UCHAR || Then(image, [](VipsImage* in, VipsImage** out) {
           return vips_cast_uchar(in, out, nullptr);
         });
}

// Bands: grey (and alpha) spread to RGB, extra bands dropped; where there
// is no alpha, the words get 255.
bool ToRgbBands(VipsImage*& image) {
  const int bands = image->Bands;
  if (bands > 4)
    return Then(image, [](VipsImage* in, VipsImage** out) {
      return vips_extract_band(in, out, 0, "n", 4, nullptr);
    });
  if (bands > 2) return true;
  VipsImage* grey = nullptr;
  VipsImage* alpha = nullptr;
  VipsImage* joined = nullptr;
  bool ok = vips_extract_band(image, &grey, 0, nullptr) == 0;
  if (ok && bands == 2) ok = vips_extract_band(image, &alpha, 1, nullptr) == 0;
  if (ok) {
    VipsImage* parts[4] = {grey, grey, grey, alpha};
    ok = vips_bandjoin(parts, &joined, bands == 2 ? 4 : 3, nullptr) == 0;
  }
  Unref(grey);
  Unref(alpha);
  if (!ok) return false;
  g_object_unref(image);
  image = joined;
  return true;
}

}  // namespace

bool ImageReader::Start(std::string& error, const LoadOptions& options) {
  const std::string name = Quote(name_);
  const Loader loader = SniffLoader(state_->source, name_, error);
  if (loader == Loader::kNone) return false;
  TakeDamage();
  VipsImage*& image = state_->image;
  if (Load(loader, state_->source, &image) != 0) {
    image = nullptr;
    error = "cannot decode " + name + ": " + LibraryError();
    return false;
  }
  if (!FitsPixelMemory(image->Xsize, image->Ysize)) {
    error = TooLarge(name_, image->Xsize, image->Ysize);
    return false;
  }
  if (loader == Loader::kJpeg && !CheckJpeg(state_->source, name, error)) return false;
  const int pages = vips_image_get_n_pages(image);
  if (pages > 1)
    Progress::Get().Note(name + " holds " + std::to_string(pages) + " frames; the first is used");
  metadata_ = ReadMetadata(image);
  if ((options.autorotate && metadata_.orientation != 1 && !Autorotate(image, metadata_)) ||
      !ToSrgb8(image, metadata_) || !ToRgbBands(image)) {
    error = "cannot decode " + name + ": " + LibraryError();
    return false;
  }
  width_ = image->Xsize;
  height_ = image->Ysize;
  Progress::Get().Size(static_cast<long long>(width_) * height_);
  if (width_ == 0 || height_ == 0) {
    error = name + " has no pixels";
    return false;
  }
  return true;
}

bool ImageReader::Decode(std::uint32_t* out, std::string& error) {
  if (!state_->image) {
    error = "cannot decode " + Quote(name_) + ": not opened";
    return false;
  }
  DecodeTarget target{out, width_, height_, state_->image->Bands};
  bool ok = vips_sink_disc(state_->image, WriteRows, &target) == 0;
  const std::string damaged = TakeDamage();
  if (!ok || !damaged.empty())
    error = "cannot decode " + Quote(name_) + ": " + (damaged.empty() ? LibraryError() : damaged);
  ok = ok && damaged.empty();
  delete state_;
  state_ = new State;
  return ok;
}

bool IsAnimatedWebp(const std::string& path) {
  unsigned char head[21] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  const Magic starts{head, got > 0 ? static_cast<std::size_t>(got) : 0};
  // The extended header's flags: bit 1 says there is an animation.
  return starts("RIFF") && starts("WEBPVP8X", 8) && got == 21 && (head[20] & 0x02) != 0;
}

struct AnimationReader::State {
  VipsImage* image = nullptr;  // every frame, one under the other, 8-bit RGBA
  ~State() { Unref(image); }
};

AnimationReader::AnimationReader() : state_(new State) {}
AnimationReader::~AnimationReader() { delete state_; }

bool AnimationReader::Open(const std::string& path, std::string& error) {
  name_ = Quote(path);
  VipsImage*& image = state_->image;
  if (vips_webpload(path.c_str(), &image, "n", -1, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                    VIPS_FAIL_ON_WARNING, nullptr) != 0) {
    image = nullptr;
    error = "cannot decode " + name_ + ": " + LibraryError();
    return false;
  }
  width_ = image->Xsize;
  height_ = vips_image_get_page_height(image);
  frames_ = height_ > 0 ? image->Ysize / height_ : 0;
  int* delays = nullptr;
  int count = 0;
  if (vips_image_get_array_int(image, "delay", &delays, &count) == 0)
    delays_.assign(delays, delays + count);
  vips_error_clear();
  delays_.resize(static_cast<std::size_t>(frames_), delays_.empty() ? 100 : delays_.back());
  if ((image->Bands == 3 &&
       !Then(image, [](VipsImage* in,
                       VipsImage** out) { return vips_bandjoin_const1(in, out, 255, nullptr); })) ||
      image->Bands != 4 || image->BandFmt != VIPS_FORMAT_UCHAR) {
    error = "cannot decode " + name_ + ": not 8-bit RGB or RGBA frames";
    return false;
  }
  return true;
}

bool AnimationReader::Next(std::uint32_t* out, std::string& error) {
  VipsRect frame{0, next_ * height_, width_, height_};
  TakeDamage();
  // A region belongs to the thread that made it: one per frame, on the
  // thread that reads.
  VipsRegion* region = next_ < frames_ ? vips_region_new(state_->image) : nullptr;
  const bool ok = region && vips_region_prepare(region, &frame) == 0;
  for (int y = 0; ok && y < height_; ++y)
    ToWords(reinterpret_cast<const unsigned char*>(VIPS_REGION_ADDR(region, 0, frame.top + y)), 4,
            width_, out + static_cast<std::size_t>(y) * width_);
  if (region) g_object_unref(region);
  if (!ok) {
    error = "cannot decode " + name_ + ": " + LibraryError();
    return false;
  }
  const std::string damaged = TakeDamage();
  if (!damaged.empty()) {
    error = "cannot decode " + name_ + ": " + damaged;
    return false;
  }
  ++next_;
  return true;
}

bool LoadImage(const std::string& path, Image& image, std::string& error, Metadata* metadata,
               const LoadOptions& options) {
  ImageReader reader;
  if (!reader.Open(path, error, options)) return false;
  Image loaded(reader.width(), reader.height());
  if (!reader.Decode(loaded.pixels.data(), error)) return false;
  if (metadata) *metadata = reader.metadata();
  image = std::move(loaded);
  return true;
}

bool ParseImageFormat(const std::string& name, ImageFormat& format) {
  const std::string n = Lower(name);
  if (n == "png")
    format = ImageFormat::kPng;
  else if (n == "jpg" || n == "jpeg")
    format = ImageFormat::kJpeg;
  else if (n == "webp")
    format = ImageFormat::kWebp;
  else if (n == "tif" || n == "tiff")
    format = ImageFormat::kTiff;
  else
    return false;
  return true;
}

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return "PNG";
    case ImageFormat::kJpeg:
      return "JPEG";
    case ImageFormat::kWebp:
      return "WebP";
    case ImageFormat::kTiff:
      return "TIFF";
  }
  return "?";
}

bool FormatFromName(const std::string& path, ImageFormat& format, std::string& error) {
  const std::string ext = Extension(path);
  if (ParseImageFormat(ext, format)) return true;
  const char* writable = "kessrond writes .png, .jpg, .webp and .tif (or name one with --format)";
  if (ext.empty())
    error = "cannot write " + Quote(path) + ": no extension to tell the format; " + writable;
  else
    error =
        "cannot write " + Quote(path) + ": '." + ext + "' is not a format it writes; " + writable;
  return false;
}

bool ChooseFormat(const std::string& path, const SaveOptions& options, ImageFormat& format,
                  std::string& error) {
  if (options.formatGiven) {
    format = options.format;
    return true;
  }
  // Standard output, a device or a FIFO has no extension to go by.
  if (path == "-" || (Extension(path).empty() && NamesStream(path))) {
    format = ImageFormat::kPng;
    return true;
  }
  return FormatFromName(path, format, error);
}

namespace {

// Writes 8-bit RGB or RGBA `image` (taken over) into `output`: transparency
// flattened for JPEG, the metadata attached, progress reported.
// `input` names the file a streamed picture is decoded from, for the
// decoder's errors (empty when the pixels are in memory).
bool Encode(VipsImage* image, OutputFile& output, const std::string& name, ImageFormat format,
            const SaveOptions& options, bool seeThrough, std::string& error,
            const std::string& input = "") {
  auto fail = [&]() {
    bool fromLoader = false;
    const std::string why = LibraryError(&fromLoader);
    error = (fromLoader && !input.empty() ? "cannot decode " + input : "cannot write " + name) +
            ": " + why;
    Unref(image);
    return false;
  };
  const Metadata none;
  const Metadata& m = options.metadata ? *options.metadata : none;
  if (!Then(image, [&](VipsImage* in, VipsImage** out) {
        return vips_copy(in, out, "interpretation", VIPS_INTERPRETATION_sRGB, "xres",
                         m.xres > 0 ? m.xres : in->Xres, "yres", m.yres > 0 ? m.yres : in->Yres,
                         nullptr);
      }))
    return fail();
  if (format == ImageFormat::kJpeg && image->Bands == 4) {
    const double r = (options.background >> 16) & 0xff, g = (options.background >> 8) & 0xff,
                 b = options.background & 0xff;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06x", options.background & 0xffffff);
    if (seeThrough)
      Progress::Get().Note(name + ": JPEG holds no transparency; flattened on #" + hex +
                           " (--background)");
    VipsArrayDouble* background = vips_array_double_newv(3, r, g, b);
    const bool ok = Then(image, [&](VipsImage* in, VipsImage** out) {
      return vips_flatten(in, out, "background", background, nullptr);
    });
    vips_area_unref(VIPS_AREA(background));
    if (!ok || !Then(image, [](VipsImage* in, VipsImage** out) {
          return vips_cast_uchar(in, out, nullptr);
        }))
      return fail();
  }
  // The TIFF writer has no place for EXIF (the orientation is its own tag):
  // said, so that a camera's data is not lost unnoticed.
  if (format == ImageFormat::kTiff && !m.exif.empty())
    Progress::Get().Note(name +
                         ": TIFF output keeps the ICC profile and XMP but not EXIF "
                         "(PNG, JPEG and WebP keep all three)");
  if (options.metadata) {
    for (const auto& entry : m.exifEntries)
      vips_image_set_string(image, entry.first.c_str(), entry.second.c_str());
    if (!m.icc.empty())
      vips_image_set_blob_copy(image, VIPS_META_ICC_NAME, m.icc.data(), m.icc.size());
    if (!m.exif.empty())
      vips_image_set_blob_copy(image, VIPS_META_EXIF_NAME, m.exif.data(), m.exif.size());
    if (!m.xmp.empty())
      vips_image_set_blob_copy(image, VIPS_META_XMP_NAME, m.xmp.data(), m.xmp.size());
    vips_image_set_int(image, VIPS_META_ORIENTATION, m.orientation);
  }
  vips_image_set_progress(image, TRUE);
  g_signal_connect(image, "eval", G_CALLBACK(OnEval), nullptr);

  VipsTarget* target = vips_target_new_to_descriptor(output.fd());
  if (!target) return fail();
  int status = -1;
  switch (format) {
    case ImageFormat::kPng:
      status = vips_pngsave_target(image, target, "compression", options.compression, nullptr);
      break;
    case ImageFormat::kJpeg:
      status = vips_jpegsave_target(image, target, "Q", options.quality, nullptr);
      break;
    case ImageFormat::kWebp:
      status = vips_webpsave_target(image, target, "Q", options.quality, nullptr);
      break;
    case ImageFormat::kTiff:
      status = vips_tiffsave_target(image, target, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW,
                                    "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
      break;
  }
  g_object_unref(target);
  if (status != 0) return fail();
  Unref(image);
  return true;
}

}  // namespace

bool ImageReader::CopyTo(OutputFile& output, const SaveOptions& options, std::string& error) {
  const std::string name = output.path() == "-" ? "standard output" : Quote(output.path());
  if (!state_->image) {
    error = "cannot decode " + Quote(name_) + ": not opened";
    return false;
  }
  ImageFormat format;
  if (!ChooseFormat(output.path(), options, format, error)) return false;
  SaveOptions carried = options;
  if (!carried.metadata) carried.metadata = &metadata_;
  VipsImage* image = state_->image;
  g_object_ref(image);
  bool ok = Encode(image, output, name, format, carried, image->Bands == 4, error, Quote(name_));
  const std::string damaged = TakeDamage();
  if (!damaged.empty()) {
    error = "cannot decode " + Quote(name_) + ": " + damaged;
    ok = false;
  }
  delete state_;
  state_ = new State;
  return ok;
}

bool SaveImage(OutputFile& output, std::int32_t width, std::int32_t height,
               const std::uint32_t* pixels, const SaveOptions& options, std::string& error) {
  const std::string name = output.path() == "-" ? "standard output" : Quote(output.path());
  if (width <= 0 || height <= 0) {
    error = "cannot write " + name + ": the image has no pixels";
    return false;
  }
  if (!FitsPixelMemory(width, height)) {
    error = "cannot write " + name + ": the image is too large";
    return false;
  }
  ImageFormat format;
  if (!ChooseFormat(output.path(), options, format, error)) return false;
  const std::size_t n = static_cast<std::size_t>(width) * height;
  bool opaque = true;
  for (std::size_t i = 0; i < n && opaque; ++i) opaque = (pixels[i] >> 24) == 0xff;
  // Blurring an opaque picture leaves an alpha of 254 here and there; only
  // transparency that shows is worth a note when a JPEG drops it.
  bool seeThrough = false;
  for (std::size_t i = 0; i < n && !opaque && !seeThrough; ++i)
    seeThrough = (pixels[i] >> 24) < 0xf0;

  // The words become red, green, blue (and alpha) bytes strip by strip, as
  // the saver asks for them, on the library's worker threads.
  WordSource words{pixels, width, opaque ? 3 : 4};
  VipsImage* image = vips_image_new();
  auto fail = [&]() {
    error = "cannot write " + name + ": " + LibraryError();
    Unref(image);
    return false;
  };
  vips_image_init_fields(image, width, height, words.bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
  if (vips_image_pipelinev(image, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0 ||
      vips_image_generate(image, nullptr, GenerateBytes, nullptr, &words, nullptr) != 0)
    return fail();
  return Encode(image, output, name, format, options, seeThrough, error);
}

bool SaveImage(const std::string& path, std::int32_t width, std::int32_t height,
               const std::uint32_t* pixels, std::string& error, const SaveOptions& options) {
  // The format is settled before anything is created.
  ImageFormat format;
  if (!ChooseFormat(path, options, format, error)) return false;
  SaveOptions chosen = options;
  chosen.formatGiven = true;
  chosen.format = format;
  OutputFile output;
  if (!output.Open(path, error)) return false;
  if (!SaveImage(output, width, height, pixels, chosen, error)) return false;
  return output.Commit(error);
}

}  // namespace kessrond_tool
