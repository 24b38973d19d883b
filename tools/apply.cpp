// kessrond apply: one filter on one image file, written as another.
#include "tools/apply.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/call.h"
#include "tools/cli.h"
#include "tools/early_out.h"
#include "tools/filters.h"
#include "tools/host.h"
#include "tools/image.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/signals.h"
#include "tools/text.h"

namespace kessrond_tool {

const char kImageFilesHelp[] =
    "Images are read from PNG, JPEG, WebP, TIFF and GIF files (the first frame of an\n"
    "animation), at 8 bits per channel (16-bit pictures are reduced to 8), turned as\n"
    "their EXIF orientation says; anything else, and a damaged file, is refused.\n"
    "They are written as PNG, JPEG, WebP or TIFF, by the extension of OUT (.png,\n"
    ".jpg/.jpeg, .webp, .tif/.tiff) or --format, keeping the input's ICC profile,\n"
    "EXIF and XMP (TIFF keeps no EXIF, with a note). IN or OUT may be - for standard\n"
    "input or output (PNG unless --format says). A file is replaced only once the\n"
    "new one is complete; a link is written through, a device or FIFO is written in\n"
    "place. A file whose name holds '=' is given as ./name=value; -- ends the\n"
    "options.\n";

const char kKeepOpaqueHelp[] =
    "  --keep-opaque     an input without transparency comes back without any: the\n"
    "                    multi-pass blurs otherwise lose a unit or a few of alpha to\n"
    "                    truncation here and there (the module's words keep them)\n";

namespace {

constexpr std::size_t kMaxParams = 16;

struct ApplyJob {
  const Settings* settings;
  const std::string* input;
  ImageReader* reader;  // open, its header read
  OutputFile* output;
  const ImageOptions* options;
  unsigned flags;         // KESSROND_KEEP_OPAQUE or 0
  std::string unchanged;  // why the call gives the picture back as it was
};

std::string Shown(const std::string& path, const char* stream) {
  return path == "-" ? std::string(stream) : path;
}

// Writes "entirely transparent" or "one flat colour, #rrggbb" into `text`
// for a picture that is all one word (or all alpha 0), "" otherwise. A
// buffer rather than a string: it is kept across a filter's call, which may
// raise a Lua error.
void Uniform(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
             char (&text)[64]) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  bool clear = n > 0, flat = n > 0;
  for (std::size_t i = 0; i < n && (clear || flat); ++i) {
    clear = clear && (pixels[i] >> 24) == 0;
    flat = flat && pixels[i] == pixels[0];
  }
  text[0] = '\0';
  if (clear)
    std::snprintf(text, sizeof text, "entirely transparent");
  else if (flat && (pixels[0] >> 24) == 0xff)
    std::snprintf(text, sizeof text, "one flat colour, #%06x", pixels[0] & 0xffffffu);
  else if (flat)
    std::snprintf(text, sizeof text, "one flat colour, #%06x at alpha %u", pixels[0] & 0xffffffu,
                  pixels[0] >> 24);
}

// Both "entirely transparent", both "one flat colour" (of any colour: a
// flat input loses a unit here and there to truncation), or both neither.
bool SameKind(const char* after, const char* before) {
  return (after[0] == 'e') == (before[0] == 'e') && (after[0] == 'o') == (before[0] == 'o');
}

// The call, with the first signal that would end the tool held until the
// call has stopped at its next chunk of work: then it ends the tool, the
// output's temporary file removed.
kessrond_status Filtered(const Filter& filter, const ImageRef& source, const ImageRef& destination,
                         const double* values, std::size_t count, unsigned flags,
                         std::uint32_t*& result) {
  HoldTerminatingSignals();
  const kessrond_status status =
      CallLibrary(filter, source, destination, values, count, flags, true, &result);
  const int held = ReleaseTerminatingSignals();
  if (held != 0) {
    Progress::Get().Done();
    std::fputs("kessrond: interrupted\n", stderr);
    EndBySignal(held);
  }
  return status;
}

void WarnUnchanged(const Filter& filter, const std::string& reason) {
  Progress::Get().Warn(std::string(filter.name) + " gives the picture back unchanged: " + reason);
}

// The call's values for the picture's size and its pass count; an early
// out the parameters make is put in job.unchanged. A call the parameters
// make an early out (the in-place blurs leave the picture, a two-buffer
// filter with the amount 0 returns its source) needs no pixels in memory:
// the picture is copied straight from the input to the output, as the call
// would give it back.
int PrepareCall(ApplyJob& job, double (&values)[kMaxParams], std::size_t& count) {
  const Filter& filter = *job.settings->filter;
  const std::int32_t width = job.reader->width(), height = job.reader->height();
  const std::vector<double> resolved = ResolveValues(*job.settings, width, height);
  count = std::min(resolved.size(), kMaxParams);
  std::copy(resolved.begin(), resolved.begin() + static_cast<long>(count), values);
  if (filter.inPlace)
    job.unchanged = InPlaceEarlyOut(filter, resolved, width, height);
  else if (!resolved.empty() && resolved[0] == 0)
    job.unchanged = UnchangedReason(filter, resolved, width, height);
  return PassCount(filter, resolved, width, height);
}

// The early out: the input's picture copied to the output as it is.
void CopyUnchanged(lua_State* L, ApplyJob& job) {
  ImageReader& reader = *job.reader;
  Progress::Get().Step("saving " + Shown(job.output->path(), "standard output"),
                       static_cast<long long>(reader.width()) * reader.height());
  RaiseUnless(
      L, [&](std::string& error) { return reader.CopyTo(*job.output, job.options->save, error); });
  WarnUnchanged(*job.settings->filter, job.unchanged);
}

// The picture decoded into the source image and, for a two-buffer filter,
// a destination of its size.
void PushImages(lua_State* L, ApplyJob& job, ImageRef& source, ImageRef& destination) {
  Progress::Get().Step("loading " + Shown(*job.input, "standard input"),
                       static_cast<long long>(job.reader->width()) * job.reader->height());
  RaiseUnless(L, [&](std::string& error) {
    return PushDecodedImage(L, *job.reader, *job.input, source, error);
  });
  if (job.settings->filter->inPlace) return;
  RaiseUnless(L, [&](std::string& error) {
    return PushNewImage(L, source.width, source.height, destination, error);
  });
}

void SaveResult(lua_State* L, ApplyJob& job, const ImageRef& result) {
  Progress::Get().Step("saving " + Shown(job.output->path(), "standard output"),
                       static_cast<long long>(result.width) * result.height);
  RaiseUnless(L, [&](std::string& error) {
    SaveOptions options = job.options->save;
    options.metadata = &job.reader->metadata();
    return SaveImage(*job.output, result.width, result.height, result.pixels, options, error);
  });
}

// Said once the picture is written, so that a failure stays one line: a
// call that gave the picture back, or a result that is all one word (likely
// a setting that wipes the picture: a centre far away, a huge strength),
// unless the input was that already.
void NoteOutcome(const ApplyJob& job, const ImageRef& result, const char* before) {
  if (!job.unchanged.empty()) {
    WarnUnchanged(*job.settings->filter, job.unchanged);
    return;
  }
  char after[64];
  Uniform(result.pixels, result.width, result.height, after);
  if (after[0] && !SameKind(after, before))
    Progress::Get().Note(std::string("the result is ") + after);
}

int ApplyMain(lua_State* L) {
  auto* job = static_cast<ApplyJob*>(lua_touserdata(L, 1));
  const Filter& filter = *job->settings->filter;
  double values[kMaxParams];
  std::size_t count;
  const int passes = PrepareCall(*job, values, count);
  if (!job->unchanged.empty()) {
    CopyUnchanged(L, *job);
    return 0;
  }
  ImageRef source, destination;
  PushImages(L, *job, source, destination);
  {
    std::string what = std::string(filter.name) + " on " + Shown(*job->input, "standard input");
    if (passes > 0) what += ", " + std::to_string(passes) + (passes == 1 ? " pass" : " passes");
    Progress::Get().Step(what, static_cast<long long>(source.width) * source.height);
  }
  char before[64];
  Uniform(source.pixels, source.width, source.height, before);
  ImageRef result = source;
  const kessrond_status status =
      Filtered(filter, source, destination, values, count, job->flags, result.pixels);
  if (status != KESSROND_OK) {
    lua_pushstring(L, CallFailure(filter, status).c_str());
    return lua_error(L);
  }
  // A call that moved no pixel after all (a centre far outside the
  // picture) is said once, so that it is not taken for a result.
  if (!filter.inPlace &&
      (result.pixels == source.pixels ||
       std::memcmp(result.pixels, source.pixels,
                   static_cast<std::size_t>(source.width) * source.height * 4) == 0))
    job->unchanged = UnchangedReason(filter, std::vector<double>(values, values + count),
                                     source.width, source.height);
  SaveResult(L, *job, result);
  NoteOutcome(*job, result, before);
  return 0;
}

std::string ApplyUsage(const std::string& filter) {
  return "usage: kessrond apply " + filter + " IN OUT [name=value ...] [options]";
}

}  // namespace

namespace {

std::string ApplyHelp() {
  std::string text = "usage: kessrond apply FILTER IN OUT [name=value ...] [options]\n\nfilters:\n";
  for (const Filter& f : Filters())
    text +=
        "  " + std::string(f.name) + std::string(13 - std::strlen(f.name), ' ') + f.summary + "\n";
  text += "\noptions:\n";
  text += ImageOptionsHelp();
  text += kKeepOpaqueHelp;
  text += "\n";
  text += kImageFilesHelp;
  text += "\nkessrond apply FILTER --help lists a filter's parameters.\n";
  return text;
}

// The words after FILTER that are not options (IN, OUT and the settings)
// into `words`, the options into `options` and `flags`; an option is
// looked for only before `end`, where "--" stands. False with the message.
bool TakeWords(const std::vector<std::string>& args, std::size_t end, ImageOptions& options,
               unsigned& flags, std::vector<std::string>& words, std::string& error) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i == end) continue;
    if (i < end && args[i] == "--keep-opaque") {
      flags |= KESSROND_KEEP_OPAQUE;
      continue;
    }
    const int taken = i < end ? TakeImageOption(args, i, options, error) : 0;
    if (taken < 0) return false;
    if (taken == 0) words.push_back(args[i]);
  }
  return true;
}

// IN and OUT are there, and neither is a setting: that is a slip, not a
// file name (taking it for one would write a file called "amount=30", or
// read one and overwrite the picture given after it). False with the
// message.
bool CheckFiles(const std::vector<std::string>& words, const std::string& usage,
                std::string& error) {
  for (std::size_t i = 0; i < words.size() && i < 2; ++i)
    if (LooksLikeSetting(words[i])) {
      error = "'" + words[i] + "' is a parameter setting where " + (i == 0 ? "IN" : "OUT") +
              " belongs (" + usage.substr(7) + "; a file of that name is ./" + words[i] + ")";
      return false;
    }
  if (words.size() >= 2) return true;
  error = (words.empty() ? "missing IN and OUT: " : "missing OUT: ") + usage;
  return false;
}

}  // namespace

int Apply(const std::string& exeDir, const std::vector<std::string>& given) {
  // "--" ends the options; one before FILTER is dropped.
  std::vector<std::string> args = given;
  if (!args.empty() && args[0] == "--") args.erase(args.begin());
  const bool dashed = args.size() < given.size();
  const std::size_t end = dashed ? 0 : EndOfOptions(args, 1);
  if (args.empty() || (!dashed && (args[0] == "--help" || args[0] == "-h"))) {
    std::fputs(ApplyHelp().c_str(), args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const Filter* filter = FindFilter(args[0]);
  if (!filter) return Fail(UnknownFilter(args[0]), 2);
  const auto options_end = args.begin() + static_cast<long>(std::max<std::size_t>(end, 1));
  if (std::find(args.begin() + 1, options_end, "--help") != options_end ||
      std::find(args.begin() + 1, options_end, "-h") != options_end) {
    std::fputs(
        (FilterHelp(*filter) + "\noptions:\n" + ImageOptionsHelp() + kKeepOpaqueHelp).c_str(),
        stdout);
    return 0;
  }
  ImageOptions options;
  std::vector<std::string> words;
  std::string error;
  unsigned flags = 0;
  if (!TakeWords(args, end, options, flags, words, error) ||
      !CheckFiles(words, ApplyUsage(filter->name), error))
    return Fail(error, 2);
  Settings settings;
  if (!ParseFiniteSettings(*filter, std::vector<std::string>(words.begin() + 2, words.end()),
                           settings, error))
    return Fail(error, 2);
  // The format and the output's place are settled before any decoding.
  if (!ChooseFormat(words[1], options.save, options.save.format, error)) return Fail(error, 2);
  options.save.formatGiven = true;
  OutputFile output;
  if (!output.Open(words[1], error)) return Fail(error);
  ImageReader reader;
  if (!reader.Open(words[0], error, options.load)) return Fail(error);
  ApplyJob job{&settings, &words[0], &reader, &output, &options, flags, {}};
  if (!RunHosted(exeDir, ApplyMain, &job, error)) return Fail(error);
  if (!output.Commit(error)) return Fail(error);
  Progress::Get().Finish("wrote " + Shown(words[1], "standard output") + ", " +
                         std::to_string(reader.width()) + " x " + std::to_string(reader.height()) +
                         " " + ImageFormatName(options.save.format));
  return 0;
}

}  // namespace kessrond_tool
