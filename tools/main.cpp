// kessrond: a command-line host for the Kessrond filters. It embeds Lua 5.1,
// hands images to the module as 32-bit pixel memory through
// `require "Kessrond"`, and writes the results as files.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/early_out.h"
#include "tools/filters.h"
#include "tools/host.h"
#include "tools/image.h"
#include "tools/output_file.h"
#include "tools/picture.h"
#include "tools/progress.h"
#include "tools/sweep.h"
#include "tools/video.h"

namespace kessrond_tool {
namespace {

const char kFiles[] =
    "Images are read from PNG, JPEG, WebP, TIFF and GIF files (the first frame of an\n"
    "animation), at 8 bits per channel (16-bit pictures are reduced to 8), turned as\n"
    "their EXIF orientation says; anything else is refused. They are written as PNG,\n"
    "JPEG, WebP or TIFF, by the extension of OUT (.png, .jpg/.jpeg, .webp,\n"
    ".tif/.tiff) or --format, keeping the input's ICC profile, EXIF and XMP. IN or\n"
    "OUT may be - for standard input or output (PNG unless --format says). A file\n"
    "is replaced only once the new one is complete; a link is written through, a\n"
    "device or FIFO is written in place. A file whose name holds '=' is given as\n"
    "./name=value.\n";

const char kUsage[] =
    "usage: kessrond COMMAND ...\n"
    "\n"
    "commands:\n"
    "  apply FILTER IN OUT [name=value ...] [options]\n"
    "      run one filter on an image file and write the result (options: kessrond\n"
    "      apply --help)\n"
    "  apply FILTER --help\n"
    "      the filter's parameters, their meaning and defaults\n"
    "  run SCRIPT.lua [IMAGE ...] [-- ARG ...]\n"
    "      run a Lua script with this tool as its host (see below)\n"
    "  video IN OUT FILTER [name=value ...] [--from T] [--to T] [--crf N] [--codec C]\n"
    "  video IN OUT --script SCRIPT.lua [...] [-- ARG ...]\n"
    "      a filter or a script on every frame of a video or an image sequence,\n"
    "      parameters constant, ramped (a..b) or keyframed (v@t,...); see video --help\n"
    "  demo [IMAGE] [--out DIR] [--thumb N]\n"
    "      every filter on the bundled sample (or IMAGE): one picture each and\n"
    "      gallery.png, a labelled contact sheet, in DIR (out)\n"
    "  sweep FILTER [IMAGE] name=v1,v2,... [name=...] [--out FILE] [--thumb N]\n"
    "      the filter at several values of its parameters: a labelled contact\n"
    "      sheet, one row per parameter (kessrond sweep --help)\n"
    "  sample OUT\n"
    "      write the bundled sample image\n"
    "  filters\n"
    "      list the filters\n"
    "  --version, --help\n"
    "\n"
    "%s"
    "\n"
    "A script run by `kessrond run` receives the input images as its arguments (...)\n"
    "and in host.images, and the ARGs as strings in host.args. An image is a full\n"
    "userdata whose memory is the pixels, one 32-bit word each (alpha in bits 24-31,\n"
    "red 16-23, green 8-15, blue 0-7), row by row from the top:\n"
    "  img.pixels                the same memory as a light userdata\n"
    "  img.width, img.height     its size; img.path the file it came from\n"
    "  img:get(x, y)             one pixel's word (x, y from 0)\n"
    "  img:set(x, y, word)\n"
    "  host.load(path)           an image from a file\n"
    "  host.new(width, height [, word])   a new image filled with word (0)\n"
    "  host.copy(img)            a new image with the same pixels\n"
    "  host.save(img, path [, format])  write an image, or the image whose\n"
    "                            address a filter returned (format: png, jpg,\n"
    "                            webp, tif; otherwise the extension says)\n"
    "  host.image(address)       the image whose pixels start at a light userdata\n"
    "The script loads the filters itself: local K = require \"Kessrond\".\n";

std::string Usage() {
  std::string text = kUsage;
  text.replace(text.find("%s"), 2, kFiles);
  return text;
}

constexpr std::size_t kMaxParams = 16;

int Fail(const std::string& message, int code = 1) {
  Progress::Get().Done();
  std::fprintf(stderr, "kessrond: %s\n", message.c_str());
  return code;
}

std::string ExecutableDir(const char* argv0) {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : argv0;
  return DirName(path);
}

// --- apply ------------------------------------------------------------------

struct ApplyJob {
  const Settings* settings;
  const std::string* input;
  ImageReader* reader;  // open, its header read
  OutputFile* output;
  const ImageOptions* options;
  std::string unchanged;  // why the call gives the picture back as it was
};

std::string Shown(const std::string& path, const char* stream) {
  return path == "-" ? std::string(stream) : path;
}

void WarnUnchanged(const Filter& filter, const std::string& reason) {
  Progress::Get().Warn(std::string(filter.name) + " gives the picture back unchanged: " + reason);
}

int ApplyMain(lua_State* L) {
  auto* job = static_cast<ApplyJob*>(lua_touserdata(L, 1));
  const Filter& filter = *job->settings->filter;
  ImageReader& reader = *job->reader;
  const std::int32_t width = reader.width(), height = reader.height();
  double values[kMaxParams];
  std::size_t count;
  int passes;
  {
    const std::vector<double> resolved = ResolveValues(*job->settings, width, height);
    count = std::min(resolved.size(), kMaxParams);
    std::copy(resolved.begin(), resolved.begin() + static_cast<long>(count), values);
    passes = PassCount(filter, resolved, width, height);
    // A call the parameters make an early out (the in-place blurs leave
    // the picture, a two-buffer filter with the amount 0 returns its
    // source) needs no pixels in memory: the picture is copied straight
    // from the input to the output, as the call would give it back.
    if (filter.inPlace)
      job->unchanged = InPlaceEarlyOut(filter, resolved, width, height);
    else if (!resolved.empty() && resolved[0] == 0)
      job->unchanged = UnchangedReason(filter, resolved, width, height);
  }
  RequireModule(L);
  const int module = lua_gettop(L);
  bool ok;
  if (!job->unchanged.empty()) {
    Progress::Get().Step("saving " + Shown(job->output->path(), "standard output"),
                         static_cast<long long>(width) * height);
    {
      std::string error;
      ok = reader.CopyTo(*job->output, job->options->save, error);
      if (!ok) lua_pushstring(L, error.c_str());
    }
    if (!ok) return lua_error(L);
    WarnUnchanged(filter, job->unchanged);
    return 0;
  }
  ImageRef source, destination;
  {
    Progress::Get().Step("loading " + Shown(*job->input, "standard input"),
                         static_cast<long long>(width) * height);
    std::string error;
    ok = PushDecodedImage(L, reader, *job->input, source, error);
    if (!ok) lua_pushstring(L, error.c_str());
  }
  if (!ok) return lua_error(L);
  if (!filter.inPlace) {
    std::string error;
    ok = PushNewImage(L, source.width, source.height, destination, error);
    if (!ok) lua_pushstring(L, error.c_str());
  }
  if (!ok) return lua_error(L);
  {
    std::string what = std::string(filter.name) + " on " + Shown(*job->input, "standard input");
    if (passes > 0) what += ", " + std::to_string(passes) + (passes == 1 ? " pass" : " passes");
    Progress::Get().Step(what, static_cast<long long>(source.width) * source.height);
  }
  ImageRef result;
  CallFilter(L, module, filter, source, filter.inPlace ? nullptr : &destination, values, count,
             &result);
  {
    // A call that moved no pixel after all (a centre far outside the
    // picture) is said once, so that it is not taken for a result.
    const std::vector<double> resolved(values, values + count);
    if (!filter.inPlace &&
        (result.pixels == source.pixels ||
         std::memcmp(result.pixels, source.pixels,
                     static_cast<std::size_t>(source.width) * source.height * 4) == 0))
      job->unchanged = UnchangedReason(filter, resolved, source.width, source.height);
  }
  Progress::Get().Step("saving " + Shown(job->output->path(), "standard output"),
                       static_cast<long long>(result.width) * result.height);
  {
    SaveOptions options = job->options->save;
    options.metadata = &reader.metadata();
    std::string error;
    ok = SaveImage(*job->output, result.width, result.height, result.pixels, options, error);
    if (!ok) lua_pushstring(L, error.c_str());
  }
  if (!ok) return lua_error(L);
  // Said once the picture is written, so that a failure stays one line.
  if (!job->unchanged.empty()) WarnUnchanged(filter, job->unchanged);
  return 0;
}

std::string ApplyUsage(const std::string& filter) {
  return "usage: kessrond apply " + filter + " IN OUT [name=value ...] [options]";
}

int Apply(const std::string& exeDir, const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::string text = "usage: kessrond apply FILTER IN OUT [name=value ...] [options]\n\nfilters:\n";
    for (const Filter& f : Filters())
      text += "  " + std::string(f.name) + std::string(13 - std::strlen(f.name), ' ') + f.summary + "\n";
    text += "\noptions:\n";
    text += ImageOptionsHelp();
    text += "\n";
    text += kFiles;
    text += "\nkessrond apply FILTER --help lists a filter's parameters.\n";
    std::fputs(text.c_str(), args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const Filter* filter = FindFilter(args[0]);
  if (!filter) {
    std::string names;
    std::vector<std::string> list;
    for (const Filter& f : Filters()) {
      names += (names.empty() ? "" : ", ") + std::string(f.name);
      list.push_back(f.name);
    }
    return Fail("unknown filter '" + args[0] + "'" + DidYouMean(args[0], list) + " (filters: " +
                    names + ")",
                2);
  }
  if (std::find(args.begin() + 1, args.end(), "--help") != args.end() ||
      std::find(args.begin() + 1, args.end(), "-h") != args.end()) {
    std::fputs((FilterHelp(*filter) + "\noptions:\n" + ImageOptionsHelp()).c_str(), stdout);
    return 0;
  }
  ImageOptions options;
  std::vector<std::string> words;
  std::string error;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const int taken = TakeImageOption(args, i, options, error);
    if (taken < 0) return Fail(error, 2);
    if (taken == 0) words.push_back(args[i]);
  }
  const std::string usage = ApplyUsage(filter->name);
  // A setting where a file belongs is a slip, not a file name: taking it
  // for one would write a file called "amount=30", or read one and
  // overwrite the picture given after it.
  for (std::size_t i = 0; i < words.size() && i < 2; ++i)
    if (LooksLikeSetting(words[i]))
      return Fail("'" + words[i] + "' is a parameter setting where " + (i == 0 ? "IN" : "OUT") +
                      " belongs (" + usage.substr(7) + "; a file of that name is ./" + words[i] +
                      ")",
                  2);
  if (words.size() < 2)
    return Fail((words.empty() ? "missing IN and OUT: " : "missing OUT: ") + usage, 2);
  Settings settings;
  if (!ParseSettings(*filter, std::vector<std::string>(words.begin() + 2, words.end()), settings, error))
    return Fail(error, 2);
  // The format and the output's place are settled before any decoding.
  if (!ChooseFormat(words[1], options.save, options.save.format, error)) return Fail(error, 2);
  options.save.formatGiven = true;
  OutputFile output;
  if (!output.Open(words[1], error)) return Fail(error);
  ImageReader reader;
  if (!reader.Open(words[0], error, options.load)) return Fail(error);
  ApplyJob job{&settings, &words[0], &reader, &output, &options, {}};
  if (!RunHosted(exeDir, ApplyMain, &job, error)) return Fail(error);
  if (!output.Commit(error)) return Fail(error);
  Progress::Get().Done();
  return 0;
}

// --- run --------------------------------------------------------------------

struct RunJob {
  const char* script;
  const std::vector<std::string>* images;
  const std::vector<std::string>* args;
};

int RunMain(lua_State* L) {
  const auto* job = static_cast<const RunJob*>(lua_touserdata(L, 1));
  const int count = static_cast<int>(job->images->size());
  lua_getglobal(L, "host");
  lua_getfield(L, -1, "images");
  const int list = lua_gettop(L);
  lua_createtable(L, static_cast<int>(job->args->size()), 0);
  for (std::size_t i = 0; i < job->args->size(); ++i) {
    lua_pushstring(L, (*job->args)[i].c_str());
    lua_rawseti(L, -2, static_cast<int>(i) + 1);
  }
  lua_setfield(L, list - 1, "args");
  for (int i = 0; i < count; ++i) {
    const char* path = (*job->images)[static_cast<std::size_t>(i)].c_str();
    Progress::Get().Step("[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] loading " + path);
    ImageRef image;
    bool ok;
    {
      std::string error;
      ok = PushLoadedImage(L, path, image, error);
      if (!ok) lua_pushstring(L, error.c_str());
    }
    if (!ok) return lua_error(L);
    lua_rawseti(L, list, i + 1);
  }
  // Lua modules beside the script can be required by name.
  lua_getglobal(L, "package");
  lua_pushstring(L, DirName(job->script).c_str());
  lua_pushliteral(L, "/?.lua;");
  lua_getfield(L, -3, "path");
  lua_concat(L, 3);
  lua_setfield(L, -2, "path");
  lua_pop(L, 1);
  if (luaL_loadfile(L, job->script) != 0) return lua_error(L);
  luaL_checkstack(L, count, "too many images");
  for (int i = 1; i <= count; ++i) lua_rawgeti(L, list, i);
  Progress::Get().Step(std::string("running ") + job->script);
  lua_call(L, count, 0);
  return 0;
}

int Run(const std::string& exeDir, const std::vector<std::string>& args) {
  if (args.empty()) return Fail("usage: kessrond run SCRIPT.lua [IMAGE ...] [-- ARG ...]", 2);
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  const auto dashes = std::find(args.begin() + 1, args.end(), "--");
  const std::vector<std::string> images(args.begin() + 1, dashes);
  const std::vector<std::string> scriptArgs(dashes == args.end() ? dashes : dashes + 1, args.end());
  RunJob job{args[0].c_str(), &images, &scriptArgs};
  std::string error;
  if (!RunHosted(exeDir, RunMain, &job, error)) return Fail(error);
  Progress::Get().Done();
  return 0;
}

// --- demo -------------------------------------------------------------------

// Each picture is listed as soon as it is on disk.
void Wrote(const std::string& path) {
  Progress::Get().Done();
  std::printf("wrote %s\n", path.c_str());
  std::fflush(stdout);
}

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
    Progress::Get().Step("[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] " + filter.name,
                         static_cast<long long>(original.pixels.size()));
    ImageRef source, destination, result;
    bool ok = true;
    {
      std::string error;
      ok = PushNewImage(L, original.width, original.height, source, error);
      if (ok && !filter.inPlace) ok = PushNewImage(L, original.width, original.height, destination, error);
      if (!ok) lua_pushstring(L, error.c_str());
    }
    if (!ok) return lua_error(L);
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
    CallFilter(L, module, filter, source, filter.inPlace ? nullptr : &destination, values, n, &result);
    {
      const std::string path = job->outDir + "/" + filter.name + ".png";
      std::string error;
      ok = SaveImage(path, result.width, result.height, result.pixels, error);
      if (ok) {
        Wrote(path);
        job->cells->back().picture = Thumbnail(result.pixels, result.width, result.height, job->thumb);
      } else {
        lua_pushstring(L, error.c_str());
      }
    }
    if (!ok) return lua_error(L);
    lua_settop(L, module);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
  return 0;
}

int Demo(const std::string& exeDir, const std::vector<std::string>& args) {
  std::string input, outDir = "out";
  int thumb = 320;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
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
        outDir = v;
      } else {
        char* end = nullptr;
        const long t = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || t < 16 || t > 4096)
          return Fail("--thumb: '" + v + "' is not a width from 16 to 4096", 2);
        thumb = static_cast<int>(t);
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("demo: unknown option '" + a + "'", 2);
    } else if (input.empty()) {
      input = a;
    } else {
      return Fail("usage: kessrond demo [IMAGE] [--out DIR] [--thumb N]", 2);
    }
  }
  std::string error;
  Image source;
  std::string sourceName = "bundled sample";
  if (input.empty()) {
    source = MakeSample();
    if (!MakeDirectories(outDir, error)) return Fail(error);
  } else {
    // The input's header and the output directory are settled before the
    // picture is decoded.
    ImageReader reader;
    if (!reader.Open(input, error)) return Fail(error);
    if (!MakeDirectories(outDir, error)) return Fail(error);
    source = Image(reader.width(), reader.height());
    if (!reader.Decode(source.pixels.data(), error)) return Fail(error);
    sourceName = input.substr(input.find_last_of('/') + 1);
  }
  std::vector<Cell> cells;
  cells.push_back({Thumbnail(source.pixels.data(), source.width, source.height, thumb), "original",
                   sourceName + ", " + std::to_string(source.width) + " x " +
                       std::to_string(source.height)});
  const std::string originalPath = outDir + "/original.png";
  if (!SaveImage(originalPath, source, error)) return Fail(error);
  Wrote(originalPath);
  DemoJob job{&source, outDir, thumb, &cells};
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
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Fail("usage: kessrond sample OUT", 2);
  std::string error;
  if (!SaveImage(args[0], MakeSample(), error)) return Fail(error);
  return 0;
}

}  // namespace
}  // namespace kessrond_tool

int main(int argc, char** argv) {
  using namespace kessrond_tool;
  // kessrond video filters while ffmpeg decodes and encodes beside it, so
  // the OpenMP threads should sleep when they have no work rather than spin
  // on a core the encoder needs (unless the user chose otherwise). The
  // runtime reads its settings when the program starts, before main: the
  // program starts once more with the setting made, where it can.
  if (argc > 1 && std::strcmp(argv[1], "video") == 0 && std::getenv("OMP_WAIT_POLICY") == nullptr) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      ::setenv("OMP_WAIT_POLICY", "passive", 1);
      ::execv(self, argv);  // returns only when it failed: go on as we are
      ::unsetenv("OMP_WAIT_POLICY");
    }
  }
  const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  const std::string exeDir = ExecutableDir(argv[0]);
  {
    std::string error;
    if (!StartImageLibrary(argv[0], error)) return Fail(error);
  }
  if (command == "apply") return Apply(exeDir, args);
  if (command == "run") return Run(exeDir, args);
  if (command == "demo") return Demo(exeDir, args);
  if (command == "video") return Video(exeDir, args);
  if (command == "sample") return Sample(args);
  if (command == "sweep") {
    std::string error;
    const int status = Sweep(exeDir, args, error);
    return status == 0 ? 0 : Fail(error, status);
  }
  if (command == "filters") {
    for (const Filter& f : Filters()) std::printf("%-12s %s\n", f.name, f.summary);
    return 0;
  }
  if (command == "--version") {
    std::printf("kessrond %s\n", KESSROND_VERSION);
    return 0;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (command.empty()) {
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  return Fail("unknown command '" + command + "'" +
                  DidYouMean(command, {"apply", "run", "video", "demo", "sweep", "sample", "filters", "help"}) +
                  " (try kessrond --help)",
              2);
}
