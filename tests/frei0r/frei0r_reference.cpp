// The reference side of the frei0r host tests, over the public face: it
// writes the test clips, prints each filter's test parameters in the syntax
// of each host, and checks a host's output frame by frame against the
// library called with the mapped values.
//
//   frei0r_reference clip W H FRAMES FILE        RGBA frames, alpha varied
//   frei0r_reference args FILTER HOST FRAMES     ffmpeg | melt | gst
//   frei0r_reference check FILTER W H FRAMES IN OUT [ramp]
//   frei0r_reference tables                      docs/video-editors.md's
//
// `ramp` (melt): the first parameter goes from 0.25 at the first frame to
// 0.75 at the last, in steps that are exact in binary, as a keyframed
// property interpolates it. Exit status 0 when every word matches.
#include <kessrond/kessrond.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Host values in 0..1 for each filter, in its parameters' order: a visible
// effect off the middle of the frame, every parameter away from its default.
const std::vector<double>& TestValues(kessrond_filter f) {
  static const std::vector<double> values[KESSROND_FILTER_COUNT] = {
      /* RotBlur_L   */ {0.1, 0.55, 0.45, 0.6, 0.2},
      /* RotBlur_S   */ {0.1, 0.55, 0.45, 0.6, 0.2},
      /* RotHardBlur */ {0.4, 0.45, 0.52, 0.47, 0.1, 0.3, 0.8, 0.6, 0.013},
      /* Whirlpool   */ {0.7, 0.4, 0.55, 0.45, 0},
      /* RadBlur     */ {0.3, 0.55, 0.6, 0.7},
      /* RadHardBlur */ {0.3, 0.48, 0.53, 0.15, 0.3, 0.8, 0.6, 0.013},
      /* DirHardBlur */ {0.3, 0.1, 0.06, 0.3, 0.8, 0.6, 0.013},
  };
  return values[f];
}

double RampValue(int frame, int frames) {
  // 0.25 + 0.5 * frame / (frames - 1): exact for 2, 3, 5 or 9 frames.
  return frames > 1 ? 0.25 + 0.5 * frame / (frames - 1) : 0.25;
}

std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Gradients, sharp edges and noise, different in every frame; alpha is
// opaque over most of the frame, with transparent and half-transparent
// blocks, so alpha weighting shows.
std::vector<std::uint32_t> Frame(int w, int h, int frame) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t n = Hash(static_cast<std::uint32_t>((frame * h + y) * w + x));
      const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / (w > 1 ? w - 1 : 1));
      const std::uint32_t g = ((x / 9 + y / 7 + frame) % 3) * 120;
      const std::uint32_t b = n & 255;
      const int block = (x / 24 + y / 24 + frame) % 5;
      const std::uint32_t a = block == 0 ? 0 : block == 1 ? (n >> 8) & 255 : 255;
      px[static_cast<std::size_t>(y) * w + x] = a << 24 | b << 16 | g << 8 | r;
    }
  return px;
}

int FilterOf(const char* name) {
  const int f = kessrond_find_filter(name);
  if (f < 0) std::fprintf(stderr, "frei0r_reference: unknown filter %s\n", name);
  return f;
}

int Clip(int w, int h, int frames, const char* path) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return 2;
  for (int f = 0; f < frames; ++f) {
    const auto px = Frame(w, h, f);
    std::fwrite(px.data(), 4, px.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 2;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int Args(kessrond_filter f, const std::string& host, int frames) {
  const kessrond_filter_info* info = kessrond_filter_info_of(f);
  const auto& v = TestValues(f);
  std::string line;
  for (int i = 0; i < info->param_count; ++i) {
    // The shortest decimal that reads back as the same double.
    char value[64];
    std::snprintf(value, sizeof value, "%.15g", v[i]);
    if (std::strtod(value, nullptr) != v[i]) std::snprintf(value, sizeof value, "%.17g", v[i]);
    if (host == "ffmpeg") {
      line += (i ? "|" : "") + std::string(value);
    } else if (host == "melt") {
      // A keyframed first parameter: 0.25 at the first frame, 0.75 at the last.
      if (i == 0) std::snprintf(value, sizeof value, "0=0.25;%d=0.75", frames - 1);
      line += (i ? " " : "") + std::string(info->params[i].name) + "=" + value;
    } else if (host == "gst") {
      line += (i ? " " : "") + Lower(info->params[i].name) + "=" + value;
    } else {
      std::fprintf(stderr, "frei0r_reference: unknown host %s\n", host.c_str());
      return 2;
    }
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

std::vector<std::uint32_t> Read(const char* path, std::size_t words) {
  std::vector<std::uint32_t> px;
  std::FILE* in = std::fopen(path, "rb");
  if (!in) return px;
  px.resize(words + 1);
  px.resize(std::fread(px.data(), 4, words + 1, in));
  std::fclose(in);
  return px;
}

int Check(kessrond_filter f, int w, int h, int frames, const char* in_path, const char* out_path,
          bool ramp) {
  const std::size_t frame_words = static_cast<std::size_t>(w) * h;
  const std::size_t words = frame_words * frames;
  const auto in = Read(in_path, words);
  const auto out = Read(out_path, words);
  if (in.size() != words || out.size() != words) {
    std::fprintf(stderr, "check: %s has %zu words, %s %zu; %zu expected\n", in_path, in.size(),
                 out_path, out.size(), words);
    return 1;
  }
  const kessrond_filter_info* info = kessrond_filter_info_of(f);
  std::vector<double> params(info->param_count);
  std::vector<std::uint32_t> expected(frame_words);
  for (int frame = 0; frame < frames; ++frame) {
    for (int i = 0; i < info->param_count; ++i) {
      const double unit = ramp && i == 0 ? RampValue(frame, frames) : TestValues(f)[i];
      params[i] = kessrond_map_unit_value(f, i, unit, w, h);
    }
    const std::uint32_t* source = in.data() + frame * frame_words;
    const kessrond_status s = kessrond_apply(f, source, 0, expected.data(), 0, w, h, params.data(),
                                             params.size(), nullptr);
    if (s != KESSROND_OK) {
      std::fprintf(stderr, "check: the library refused frame %d: %s\n", frame,
                   kessrond_status_text(s));
      return 1;
    }
    const std::uint32_t* got = out.data() + frame * frame_words;
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < frame_words; ++i)
      if (got[i] != expected[i] && differing++ == 0) first = i;
    if (differing) {
      std::fprintf(stderr,
                   "check: %s frame %d: %zu of %zu words differ, the first at (%zu, %zu): "
                   "%08x, expected %08x\n",
                   info->name, frame, differing, frame_words, first % w, first / w, got[first],
                   expected[first]);
      return 1;
    }
  }
  // The test values must change the picture, or the check proves little.
  if (frame_words >= 10000 && std::memcmp(in.data(), out.data(), frame_words * 4) == 0) {
    std::fprintf(stderr, "check: %s left the first frame unchanged\n", info->name);
    return 1;
  }
  std::printf("%s: %d frames of %d x %d match the library\n", info->name, frames, w, h);
  return 0;
}

const char* ScaleText(kessrond_scale s) {
  switch (s) {
    case KESSROND_SCALE_WIDTH:
      return " × width";
    case KESSROND_SCALE_HEIGHT:
      return " × height";
    case KESSROND_SCALE_SHORTER_SIDE:
      return " × shorter side";
    default:
      return "";
  }
}

// The parameter tables of docs/video-editors.md, from the library's table.
int Tables() {
  for (int f = 0; f < KESSROND_FILTER_COUNT; ++f) {
    const kessrond_filter_info* info = kessrond_filter_info_of(static_cast<kessrond_filter>(f));
    std::string element = Lower(info->name);
    for (char& c : element)
      if (c == '_') c = '-';
    std::printf(
        "### %s\n\n%s ffmpeg `filter_name=kessrond_%s`, melt `frei0r.kessrond_%s`, "
        "GStreamer `frei0r-filter-kessrond-%s`.\n\n",
        info->name, info->summary, info->id, info->id, element.c_str());
    std::printf(
        "| # | parameter | GStreamer | 0 to 1 maps onto | default |\n|---|---|---|---|---|\n");
    for (int i = 0; i < info->param_count; ++i) {
      const kessrond_param_info& p = info->params[i];
      std::string range = std::string(p.label) + ": ";
      char text[160];
      std::snprintf(text, sizeof text, "%g to %g%s", p.map_low, p.map_high, ScaleText(p.map_scale));
      range += text;
      if (p.kind != KESSROND_KIND_NUMBER) range += ", rounded";
      if (p.kind == KESSROND_KIND_CHOICE && p.choices)
        for (int k = 0; p.choices[k]; ++k) {
          std::snprintf(text, sizeof text, "%s%d %s", k ? ", " : " (", k, p.choices[k]);
          range += text;
        }
      if (p.kind == KESSROND_KIND_CHOICE && p.choices) range += ")";
      // The default as a host value, and what it stands for (a default of 0
      // stands for 0 whatever the mapping's size).
      const double span = p.map_high - p.map_low;
      const bool same = p.default_scale == p.map_scale || p.default_value == 0;
      if (!same) {
        std::snprintf(text, sizeof text, "(%g)", p.default_value);
      } else if (p.default_text) {
        std::snprintf(text, sizeof text, "%.4g (%s)", (p.default_value - p.map_low) / span,
                      p.default_text);
      } else {
        std::snprintf(text, sizeof text, "%.4g (%g)", (p.default_value - p.map_low) / span,
                      p.default_value);
      }
      const std::string def = text;
      std::printf("| %d | `%s` | `%s` | %s | %s |\n", i, p.name, Lower(p.name).c_str(),
                  range.c_str(), def.c_str());
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "tables" && argc == 2) return Tables();
  if (command == "clip" && argc == 6)
    return Clip(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  if (command == "args" && argc == 5) {
    const int f = FilterOf(argv[2]);
    return f < 0 ? 2 : Args(static_cast<kessrond_filter>(f), argv[3], std::atoi(argv[4]));
  }
  if (command == "check" && (argc == 8 || (argc == 9 && std::strcmp(argv[8], "ramp") == 0))) {
    const int f = FilterOf(argv[2]);
    if (f < 0) return 2;
    return Check(static_cast<kessrond_filter>(f), std::atoi(argv[3]), std::atoi(argv[4]),
                 std::atoi(argv[5]), argv[6], argv[7], argc == 9);
  }
  std::fprintf(stderr,
               "usage: frei0r_reference clip W H FRAMES FILE\n"
               "       frei0r_reference args FILTER ffmpeg|melt|gst FRAMES\n"
               "       frei0r_reference check FILTER W H FRAMES IN OUT [ramp]\n");
  return 2;
}
