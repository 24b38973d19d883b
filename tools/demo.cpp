// kessrond demo and kessrond sample: every filter on the bundled sample (or
// a picture), with a contact sheet; the sample itself.
#include "tools/demo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/filters.h"
#include "tools/host.h"
#include "tools/image.h"
#include "tools/picture.h"
#include "tools/progress.h"

namespace kessrond_tool {
namespace {

// DemoMain keeps the values in a plain array of this size, which needs no destructor when a Lua
// error leaves the function. At most this many reach the filter, so a filter with more parameters
// needs a larger bound.
constexpr std::size_t kMaxParams = 16;

void Wrote(const std::string& path) {
  Progress::Get().Done();
  std::printf("wrote %s\n", path.c_str());
  std::fflush(stdout);
}

// Reaches DemoMain as light userdata. The pointers borrow Demo's locals, which outlive RunHosted,
// and the cells collected through them are still there once the Lua state is closed.
struct DemoJob {
  const Image* source;
  std::string outDir;
  int thumb;
  std::vector<Cell>* cells;
};

int DemoMain(lua_State* L) {
  auto* job = static_cast<DemoJob*>(lua_touserdata(L, 1));
  RequireModule(L);
  const int module = lua_gettop(L);
  const Image& original = *job->source;
  const std::size_t bytes = original.pixels.size() * 4;
  const int count = static_cast<int>(Filters().size());
  for (int i = 0; i < count; ++i) {
    const Filter& filter = Filters()[static_cast<std::size_t>(i)];
    Progress::Get().Step(
        "[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] " + filter.name,
        static_cast<long long>(original.pixels.size()));
    ImageRef source, destination, result;
    RaiseUnless(L, [&](std::string& error) {
      return PushNewImage(L, original.width, original.height, source, error) &&
             (filter.inPlace ||
              PushNewImage(L, original.width, original.height, destination, error));
    });
    std::memcpy(source.pixels, original.pixels.data(), bytes);
    double values[kMaxParams];
    std::size_t n;
    {
      Settings settings;
      std::string error;
      ParseSettings(filter, {}, settings, error);
      const std::vector<double> resolved = ResolveValues(settings, original.width, original.height);
      n = std::min(resolved.size(), kMaxParams);
      std::copy(resolved.begin(), resolved.begin() + static_cast<long>(n), values);
      job->cells->push_back({Image(), filter.name, DescribeValues(filter, resolved)});
    }
    CallFilter(L, module, filter, source, filter.inPlace ? nullptr : &destination, values, n,
               &result);
    RaiseUnless(L, [&](std::string& error) {
      const std::string path = job->outDir + "/" + filter.name + ".png";
      if (!SaveImage(path, result.width, result.height, result.pixels, error)) return false;
      Wrote(path);
      job->cells->back().picture =
          Thumbnail(result.pixels, result.width, result.height, job->thumb);
      return true;
    });
    lua_settop(L, module);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
  return 0;
}

}  // namespace

namespace {

const char kDemoUsage[] = "usage: kessrond demo [IMAGE] [--out DIR] [--thumb N]";

struct DemoArgs {
  std::string input, outDir = "out";
  int thumb = 320;
};

// The command line into `demo`: -1 to go on, otherwise the exit status
// (0 after --help).
int ParseDemoArgs(const std::vector<std::string>& args, DemoArgs& demo) {
  const std::size_t dashes = EndOfOptions(args);  // "--" ends the options
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i == dashes) continue;
    if (i > dashes) {
      if (!demo.input.empty()) return Fail(kDemoUsage, 2);
      demo.input = a;
      continue;
    }
    if (a == "--help" || a == "-h") {
      std::fputs(
          "usage: kessrond demo [IMAGE] [--out DIR] [--thumb N]\n\n"
          "Runs every filter with its default parameters on the bundled sample image (or IMAGE),\n"
          "writes DIR/original.png, one DIR/FILTER.png per filter and DIR/gallery.png, a contact\n"
          "sheet of the original and all seven results, N pixels wide each (320). DIR is out.\n",
          stdout);
      return 0;
    }
    if ((a == "--out" || a == "--thumb") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--out") {
        demo.outDir = v;
        continue;
      }
      char* end = nullptr;
      const long t = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || t < 16 || t > 4096)
        return Fail("--thumb: '" + v + "' is not a width from 16 to 4096", 2);
      demo.thumb = static_cast<int>(t);
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("demo: unknown option '" + a + "'", 2);
    } else if (demo.input.empty()) {
      demo.input = a;
    } else {
      return Fail(kDemoUsage, 2);
    }
  }
  return -1;
}

// The picture to run the filters on, with the output directory made; the
// input's header and the directory are settled before it is decoded.
bool LoadSource(const DemoArgs& demo, Image& source, std::string& sourceName, std::string& error) {
  if (demo.input.empty()) {
    source = MakeSample();
    sourceName = "bundled sample";
    return MakeDirectories(demo.outDir, error);
  }
  ImageReader reader;
  if (!reader.Open(demo.input, error) || !MakeDirectories(demo.outDir, error)) return false;
  source = Image(reader.width(), reader.height());
  if (!reader.Decode(source.pixels.data(), error)) return false;
  sourceName = BaseName(demo.input);
  return true;
}

}  // namespace

int Demo(const std::string& exeDir, const std::vector<std::string>& args) {
  DemoArgs demo;
  const int status = ParseDemoArgs(args, demo);
  if (status >= 0) return status;
  const std::string& outDir = demo.outDir;
  std::string error;
  Image source;
  std::string sourceName;
  if (!LoadSource(demo, source, sourceName, error)) return Fail(error);
  std::vector<Cell> cells;
  cells.push_back(
      {Thumbnail(source.pixels.data(), source.width, source.height, demo.thumb), "original",
       sourceName + ", " + std::to_string(source.width) + " x " + std::to_string(source.height)});
  const std::string originalPath = outDir + "/original.png";
  if (!SaveImage(originalPath, source, error)) return Fail(error);
  Wrote(originalPath);
  DemoJob job{&source, outDir, demo.thumb, &cells};
  if (!RunHosted(exeDir, DemoMain, &job, error)) return Fail(error);
  Progress::Get().Step("gallery");
  const Image sheet = ContactSheet(cells, 4, "Kessrond: seven filters on the " + sourceName);
  const std::string galleryPath = outDir + "/gallery.png";
  if (!SaveImage(galleryPath, sheet, error)) return Fail(error);
  Wrote(galleryPath);
  Progress::Get().Done();
  return 0;
}

int Sample(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::printf(
        "usage: kessrond sample OUT\n\nWrites the bundled sample picture, a scene the tool "
        "draws itself, as OUT\n(PNG, JPEG, WebP or TIFF by its extension).\n");
    return 0;
  }
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
    return Fail("usage: kessrond sample OUT", 2);
  std::string error;
  if (!SaveImage(args[0], MakeSample(), error)) return Fail(error);
  return 0;
}

}  // namespace kessrond_tool
