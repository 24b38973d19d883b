#include "tools/video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <filesystem>
#include <sstream>
#include <thread>

#include <kessrond/kessrond.h>

#include "tools/call.h"
#include "tools/filters.h"
#include "tools/host.h"
#include "tools/image.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/run.h"
#include "tools/text.h"
#include "tools/video_params.h"
#include "tools/video_process.h"

namespace kessrond_tool {

const char kVideoUsage[] =
    "usage: kessrond video IN OUT FILTER [name=value ...] [options]\n"
    "       kessrond video IN OUT --script FILE.lua [options] [-- ARG ...]\n"
    "\n"
    "Runs a filter (or a script) on every frame of IN and writes OUT. IN is a video\n"
    "file ffmpeg reads or an image sequence such as frames/%04d.png (25 frames a\n"
    "second, from its lowest number on). OUT's extension chooses the format: .mp4\n"
    ".m4v .mov (H.264, yuv420p), .webm (VP9), .mkv (lossless FFV1, alpha kept),\n"
    ".gif, .webp (animated), or an image sequence such as out/%04d.png (also .jpg\n"
    ".bmp .tga .tif); its directory must exist. Audio and subtitles are copied\n"
    "unchanged into .mp4, .mov, .mkv and .webm (subtitles only where the container\n"
    "holds their format; --audio says otherwise). The frame rate, size and timing\n"
    "of IN are kept. A gap in a sequence's numbers, or a clip that decodes fewer\n"
    "frames than it holds, is an error.\n"
    "\n"
    "A parameter is a number, a ramp a..b over the filtered frames (frame k of n,\n"
    "from 0, gets a + ((b - a) * k) / (n - 1); a single frame gets a), or keyframes\n"
    "v@t,v@t,... at times in seconds from the first frame (angle=0@0,30@1.5s,0@3s:\n"
    "straight lines between, held before the first and after the last). Frame k is\n"
    "shown at k / rate seconds.\n"
    "\n"
    "options:\n"
    "  --from T, --to T   filter only the frames shown from T up to (not at) T;\n"
    "                     the others are copied (T: 1.5, 1.5s, 1:30, 1:02:03.5)\n"
    "  --crf N            quality for .mp4, .mov, .webm or --codec (lower is better)\n"
    "  --codec NAME       another ffmpeg video encoder, with its own defaults\n"
    "  --audio MODE       copy (the default): the audio as it is; encode: in the\n"
    "                     container's usual codec (AAC for .mp4 and .mov, Opus for\n"
    "                     .webm, FLAC for .mkv); none: no audio\n"
    "  --even MODE        for .mp4, .m4v, .mov and .webm of an odd width or height:\n"
    "                     crop (the last column or row) or pad (one more, black) to\n"
    "                     an even size, written as yuv420p; otherwise such a picture\n"
    "                     is written as yuv444p, which many players do not play\n"
    "  --keep-opaque      frames without transparency come back without any (the\n"
    "                     multi-pass blurs otherwise lose a unit or a few of alpha\n"
    "                     here and there; it shows in .mkv, .webp, .gif and PNG\n"
    "                     frames)\n"
    "  --                 ends the options (and with --script, starts the ARGs)\n"
    "  --script FILE.lua  instead of FILTER: the script is run once (ARGs in\n"
    "                     host.args, the clip's frame count and rate in host.frames\n"
    "                     and host.rate) and must define frame(image, index, time),\n"
    "                     called for each frame with an image as in kessrond run\n"
    "                     (index from 0, time in seconds). It changes the image or\n"
    "                     returns the image (or filter result) to write instead.\n"
    "\n"
    "Progress (frames, frames per second, time left) is shown on a terminal. On any\n"
    "failure, or when interrupted, nothing is written and an existing OUT is kept.\n";

namespace {

// Sizes the array FrameCall::values, which is a plain array so that the whole call can sit on the
// C++ stack. RunVideo clamps the count it passes to this number.
constexpr std::size_t kMaxParams = 16;
constexpr int kPoolFrames = 6;  // frames in flight between decoder, filter and encoder

// Once interrupted, that is the cause, whatever failed after it.
int Fail(const std::string& message, int code = 1) {
  // The progress display is ended before anything is printed, so that the message does not mix
  // with it. An interrupt replaces both the message and the caller's code by 130, the shell's
  // usual status for SIGINT (128 + 2).
  Progress::Get().Done();
  const bool interrupted = Interrupted();
  std::fprintf(stderr, "kessrond: %s\n", interrupted ? "interrupted" : message.c_str());
  if (interrupted) return 130;
  return code;
}

// A path ffmpeg reads as a file name whatever it looks like: a name that
// begins with '-' or holds ':' is neither an option nor a protocol.
std::string FileUrl(const std::string& path) { return path[0] == '/' ? path : "./" + path; }

// A frame-number pattern (%d, %04d) in the file-name part.
bool HasFramePattern(const std::string& path) {
  // Only the last path component is searched, so a percent sign in a directory name does not
  // count. In "%04d.png" the digits 0 and 4 are skipped and the d accepts it; in "100%.png" a dot
  // follows the percent sign, and the search moves on to the next one.
  const std::string name = BaseName(path);
  for (std::size_t i = name.find('%'); i != std::string::npos; i = name.find('%', i + 1)) {
    std::size_t j = i + 1;
    while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
    if (j < name.size() && name[j] == 'd') return true;
  }
  return false;
}

// The extension comes without its dot. gif and webp are absent because PlanOutput writes each of
// them as one animated file, so a pattern with such an extension is not taken for a sequence.
bool IsImageExtension(const std::string& ext) {
  for (const char* e : {"png", "jpg", "jpeg", "bmp", "tga", "tif", "tiff"})
    if (ext == e) return true;
  return false;
}

// --- the command line -------------------------------------------------------

struct VideoJob {
  std::string input, output;
  const Filter* filter = nullptr;
  Settings settings;
  std::vector<Track> tracks;  // one per parameter; only given ones are used
  std::string script;
  std::vector<std::string> scriptArgs;
  double from = 0, to = std::numeric_limits<double>::infinity();
  std::string crf, codec;
  std::string audio = "copy";  // copy, encode or none
  std::string even;            // "", crop or pad
  unsigned flags = 0;          // KESSROND_KEEP_OPAQUE with --keep-opaque
};

// The parameter index that a name=value argument sets, or false with the
// same message as kessrond apply.
bool ParamIndex(const Filter& filter, const std::string& arg, std::size_t& index,
                std::string& error) {
  // ParseSettings is used for the name alone. The value may be a ramp or keyframes, so it is
  // replaced by 0 first: angle=0..90 is looked up as angle=0. An argument without '=' goes in as
  // it is, which lets ParseSettings word the error.
  const std::size_t eq = arg.find('=');
  Settings probe;
  if (!ParseSettings(filter, {eq == std::string::npos ? arg : arg.substr(0, eq) + "=0"}, probe,
                     error))
    return false;
  // The probe started empty, so the one entry marked as given is the parameter just named, and its
  // position is the index shared by params, settings.given and tracks.
  index = static_cast<std::size_t>(std::find(probe.given.begin(), probe.given.end(), true) -
                                   probe.given.begin());
  return true;
}

bool IsValueOption(const std::string& a) {
  return a == "--from" || a == "--to" || a == "--crf" || a == "--codec" || a == "--script" ||
         a == "--audio" || a == "--even";
}

// The value `v` of the option `a` (one IsValueOption takes) into the job;
// false with the message.
bool TakeValue(const std::string& a, const std::string& v, VideoJob& job, std::string& error) {
  if (a == "--from" || a == "--to") {
    double t = 0;
    if (!ParseTime(v, t)) {
      error = a + ": '" + v + "' is not a time (such as 1.5, 1.5s or 1:30)";
      return false;
    }
    (a == "--from" ? job.from : job.to) = t;
  } else if (a == "--crf") {
    char* end = nullptr;
    const double crf = std::strtod(v.c_str(), &end);
    if (v.empty() || *end || !(crf >= 0 && crf <= 63)) {
      error = "--crf: '" + v + "' is not a quality from 0 to 63";
      return false;
    }
    job.crf = v;
  } else if (a == "--audio") {
    if (v != "copy" && v != "encode" && v != "none") {
      error = "--audio: '" + v + "' is not copy, encode or none";
      return false;
    }
    job.audio = v;
  } else if (a == "--even") {
    if (v != "crop" && v != "pad") {
      error = "--even: '" + v + "' is not crop or pad";
      return false;
    }
    job.even = v;
  } else if (a == "--codec") {
    if (v.empty() || v[0] == '-') {
      error = "--codec: '" + v + "' is not an encoder name";
      return false;
    }
    job.codec = v;
  } else {
    job.script = v;
  }
  return true;
}

// FILTER and its name=value words after IN and OUT (or, with --script,
// nothing); false with the message.
bool TakeFilter(const std::vector<std::string>& positional, VideoJob& job, std::string& error) {
  const std::size_t files = 2;
  if (!job.script.empty()) {
    if (positional.size() > files) {
      error = "video --script takes no FILTER or name=value ('" + positional[files] + "')";
      return false;
    }
    if (job.flags != 0) {
      error =
          "--keep-opaque applies to a filter; a --script calls the module, whose words stay as they are";
      return false;
    }
    return true;
  }
  job.filter = FindFilter(positional[files]);
  if (!job.filter) {
    std::string names;
    for (const Filter& f : Filters()) names += (names.empty() ? "" : ", ") + std::string(f.name);
    error = "unknown filter '" + positional[files] + "' (filters: " + names + ")";
    return false;
  }
  std::string ignored;
  if (!ParseSettings(*job.filter, {}, job.settings, ignored)) return false;
  job.tracks.assign(job.filter->params.size(), Track());
  for (std::size_t i = files + 1; i < positional.size(); ++i) {
    std::size_t index = 0;
    if (!ParamIndex(*job.filter, positional[i], index, error)) return false;
    const Param& param = job.filter->params[index];
    if (job.settings.given[index]) {
      error = "parameter " + std::string(param.name) + " is given more than once";
      return false;
    }
    const std::string text = ChoiceNumber(param, positional[i].substr(positional[i].find('=') + 1));
    if (!ParseTrack(text, job.tracks[index], error)) {
      error = "parameter " + std::string(param.name) + ": " + error;
      return false;
    }
    job.settings.given[index] = true;
  }
  return true;
}

// Exit status 2 for usage errors, with the message in `error`.
bool ParseArgs(const std::vector<std::string>& args, VideoJob& job, std::string& error) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // The script's ARGs, or for a filter the end of the options.
      if (!job.script.empty())
        job.scriptArgs.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      else
        positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (a == "--keep-opaque") {
      job.flags |= KESSROND_KEEP_OPAQUE;
    } else if (IsValueOption(a)) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      if (!TakeValue(a, args[++i], job, error)) return false;
    } else if (a.compare(0, 2, "--") == 0 ||
               (a.size() > 1 && a[0] == '-' && a.find('=') == std::string::npos &&
                positional.size() >= 2)) {
      // IN and OUT may begin with a single '-'.
      error = "video: unknown option '" + a + "'";
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (job.from >= job.to) {
    error = "--from must come before --to";
    return false;
  }
  if (positional.size() < 2 + (job.script.empty() ? 1 : 0)) {
    error = "usage: kessrond video IN OUT FILTER [name=value ...] (kessrond video --help)";
    return false;
  }
  job.input = positional[0];
  job.output = positional[1];
  if (job.input.empty() || job.output.empty()) {
    error = "IN and OUT must not be empty";
    return false;
  }
  return TakeFilter(positional, job, error);
}

// --- what ffmpeg says about the input ---------------------------------------

struct Stream {
  int index = 0;
  std::string type, codec;
};

struct MediaInfo {
  bool sequence = false;
  std::int32_t width = 0, height = 0;
  long long rateNum = 25, rateDen = 1;
  long long frames = 0;
  double videoStart = 0, formatStart = 0;
  std::string videoCodec;
  bool alpha = false;          // a VP8 or VP9 stream that carries alpha
  bool animation = false;      // an animated WebP, read by the image library
  std::vector<Stream> others;  // audio and subtitle streams
};

std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::size_t start = line.find('|');
  while (start != std::string::npos) {
    const std::size_t end = line.find('|', start + 1);
    const std::string item =
        line.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
    start = end;
  }
  return fields;
}

// Leaves num and den untouched on failure, so a caller's defaults survive. A zero or negative part
// is refused, as in "0/0", which also keeps the divisions done with the result from dividing by
// zero.
bool ParseRate(const std::string& text, long long& num, long long& den) {
  long long n = 0, d = 0;
  if (std::sscanf(text.c_str(), "%lld/%lld", &n, &d) != 2 || n <= 0 || d <= 0) return false;
  num = n;
  den = d;
  return true;
}

// A field that is absent or not a number, such as "N/A", counts as 0, so a missing start time
// means that the stream begins at the clip's origin. Infinity and NaN also become 0 and cannot
// reach the offset arithmetic.
double ParseSeconds(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end != text.c_str() && std::isfinite(v) ? v : 0;
}

// The ffmpeg message without the file name it starts with.
std::string Cause(const ChildProcess& child, const std::string& url) {
  std::string line = child.ErrorLine();
  if (line.compare(0, url.size() + 2, url + ": ") == 0) line.erase(0, url.size() + 2);
  return line.empty() ? "no message" : line;
}

// The frame numbers of an image sequence on disk, sorted, and the file
// name a number has.
struct SequenceFiles {
  std::string dir, prefix, suffix;
  std::size_t width = 0;  // the digits of %0Nd
  std::vector<long long> numbers;

  std::string Name(long long n) const {
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return (dir == "." ? "" : dir + "/") + prefix + digits + suffix;
  }
};

SequenceFiles ListSequence(const std::string& pattern) {
  SequenceFiles files;
  const std::string name = BaseName(pattern);
  const std::size_t percent = name.find('%');
  std::size_t d = percent + 1;
  while (d < name.size() && std::isdigit(static_cast<unsigned char>(name[d]))) ++d;
  files.dir = DirName(pattern);
  files.prefix = name.substr(0, percent);
  files.suffix = name.substr(d + 1);
  files.width =
      static_cast<std::size_t>(std::atoi(name.substr(percent + 1, d - percent - 1).c_str()));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(files.dir, ec)) {
    const std::string e = entry.path().filename().string();
    const std::string& prefix = files.prefix;
    const std::string& suffix = files.suffix;
    if (e.size() <= prefix.size() + suffix.size() || e.compare(0, prefix.size(), prefix) != 0 ||
        e.compare(e.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string digits = e.substr(prefix.size(), e.size() - prefix.size() - suffix.size());
    if (digits.size() > 18 || digits.size() < files.width ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    files.numbers.push_back(std::atoll(digits.c_str()));
  }
  std::sort(files.numbers.begin(), files.numbers.end());
  files.numbers.erase(std::unique(files.numbers.begin(), files.numbers.end()), files.numbers.end());
  return files;
}

// The lowest frame number of an image sequence on disk (0 when there is
// none), so that a sequence may start at any number.
long long FirstFrameNumber(const std::string& pattern) {
  const SequenceFiles files = ListSequence(pattern);
  return files.numbers.empty() ? 0 : files.numbers.front();
}

// ffmpeg reads a sequence up to its first gap and takes that for the end:
// a gap is an error naming the first missing frame.
bool CheckGaps(const std::string& pattern, std::string& error) {
  const SequenceFiles files = ListSequence(pattern);
  for (std::size_t i = 1; i < files.numbers.size(); ++i) {
    if (files.numbers[i] == files.numbers[i - 1] + 1) continue;
    const long long missing = files.numbers[i - 1] + 1;
    error =
        "the sequence '" + pattern + "' has no frame " + files.Name(missing) + " (" +
        (files.numbers[i] == missing + 1 ? "" : "to " + files.Name(files.numbers[i] - 1) + ", ") +
        "between " + files.Name(files.numbers.front()) + " and " +
        files.Name(files.numbers.back()) +
        "): the frames after a gap would be lost; number them without one";
    return false;
  }
  return true;
}

std::vector<std::string> InputArgs(const std::string& input, bool sequence) {
  std::vector<std::string> args;
  if (sequence)
    args = {"-f",       "image2",        "-pattern_type",
            "sequence", "-start_number", std::to_string(FirstFrameNumber(input))};
  args.push_back("-i");
  args.push_back(FileUrl(input));
  return args;
}

// An animated WebP, which ffmpeg's decoder does not read: the image
// library's frames, at the rate their times on screen give (their average
// when they differ).
bool ProbeAnimation(const std::string& input, MediaInfo& info, std::string& error) {
  AnimationReader reader;
  if (!reader.Open(input, error)) return false;
  info.animation = true;
  info.width = reader.width();
  info.height = reader.height();
  info.frames = reader.frames();
  long long total = 0;
  for (int d : reader.delays()) total += d > 0 ? d : 100;
  const long long num = 1000 * info.frames, den = std::max(1LL, total);
  const long long common = std::gcd(num, den);
  info.rateNum = num / common;
  info.rateDen = den / common;
  if (info.frames > 0 && FitsPixelMemory(info.width, info.height)) return true;
  error = "'" + input + "' has no frames the filters can take";
  return false;
}

// A file to read (not a directory); false with the message.
bool CheckInputFile(const std::string& input, std::string& error) {
  struct stat st {};
  if (::stat(input.c_str(), &st) != 0) {
    error = "cannot read '" + input + "': " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "cannot read '" + input + "': it is a directory";
    return false;
  }
  return true;
}

// ffprobe's lines about the input's streams and format.
bool RunProbe(const std::string& input, bool sequence, std::string& text, std::string& error) {
  std::vector<std::string> argv = {
      "ffprobe",
      "-v",
      "error",
      "-count_packets",
      "-show_entries",
      "stream=index,codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,"
      "nb_read_packets,start_time:stream_tags=alpha_mode:stream_side_data=rotation:format=start_time",
      "-of",
      "compact"};
  for (const std::string& a : InputArgs(input, sequence)) argv.push_back(a);
  ChildProcess probe;
  if (!probe.Start(argv, false, true, error)) return false;
  const bool read = probe.ReadAll(text);
  const int status = probe.Wait();
  if (read && status == 0) return true;
  error = (sequence ? "cannot read the sequence '" : "'") + input + "' " +
          (sequence ? "" : "is not a video ffmpeg can read ") + "(" + Cause(probe, FileUrl(input)) +
          ")";
  return false;
}

// The first video stream's size, frame count, codec, alpha, start and rate.
void ReadVideoStream(std::map<std::string, std::string>& fields, MediaInfo& info) {
  info.width = static_cast<std::int32_t>(std::atol(fields["width"].c_str()));
  info.height = static_cast<std::int32_t>(std::atol(fields["height"].c_str()));
  // ffmpeg turns the frames upright; a quarter turn swaps the sides.
  if (std::abs(std::atoi(fields["rotation"].c_str())) % 180 == 90)
    std::swap(info.width, info.height);
  info.frames = std::atoll(fields["nb_read_packets"].c_str());
  info.videoCodec = fields["codec_name"];
  info.alpha = fields["tag:alpha_mode"] == "1";
  info.videoStart = ParseSeconds(fields["start_time"]);
  long long rn = 0, rd = 0, an = 0, ad = 0;
  const bool real = ParseRate(fields["r_frame_rate"], rn, rd);
  const bool average = ParseRate(fields["avg_frame_rate"], an, ad);
  // A variable-rate clip keeps its length at its average rate.
  if (real &&
      (!average || std::fabs(double(rn) / rd - double(an) / ad) <= 0.01 * double(rn) / rd)) {
    info.rateNum = rn;
    info.rateDen = rd;
  } else if (average) {
    info.rateNum = an;
    info.rateDen = ad;
  }
}

// ffprobe's lines into `info`; false when there is no video stream.
bool ReadProbe(const std::string& text, MediaInfo& info) {
  bool video = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    auto fields = Fields(line);
    if (line.compare(0, 7, "format|") == 0) {
      info.formatStart = ParseSeconds(fields["start_time"]);
      continue;
    }
    if (line.compare(0, 7, "stream|") != 0) continue;
    const std::string& type = fields["codec_type"];
    if (type == "video" && !video) {
      video = true;
      ReadVideoStream(fields, info);
    } else if (type == "audio" || type == "subtitle") {
      info.others.push_back({std::atoi(fields["index"].c_str()), type, fields["codec_name"]});
    }
  }
  return video;
}

bool Probe(const std::string& input, MediaInfo& info, std::string& error) {
  info.sequence = HasFramePattern(input) && IsImageExtension(Extension(input));
  if (info.sequence && !CheckGaps(input, error)) return false;
  if (!info.sequence && IsAnimatedWebp(input)) return ProbeAnimation(input, info, error);
  if (!info.sequence && !CheckInputFile(input, error)) return false;
  std::string text;
  if (!RunProbe(input, info.sequence, text, error)) return false;
  if (!ReadProbe(text, info)) {
    error = "'" + input + "' has no video stream";
    return false;
  }
  if (info.width <= 0 || info.height <= 0 || !FitsPixelMemory(info.width, info.height)) {
    error = "'" + input + "' has frames of " + std::to_string(info.width) + " x " +
            std::to_string(info.height) + " pixels, which the filters cannot take";
    return false;
  }
  if (info.frames <= 0) {
    error = "'" + input + "' has no frames";
    return false;
  }
  return true;
}

// --- the output: its format, and a temporary name until it is complete ------

struct OutputPlan {
  bool sequence = false;
  std::string muxer;
  std::vector<std::string> codecArgs;
  std::vector<Stream> copied;
  std::string audioCodec;  // the container's usual one, for --audio encode
  std::string evenFilter;  // the crop or pad to an even size
};

// The pixel format for the subsampled containers: yuv420p is what players
// expect; it needs an even size, which --even makes (plan.evenFilter);
// otherwise yuv444p keeps every pixel, and that is said.
std::string PlanChroma(const VideoJob& job, const MediaInfo& info, const std::string& ext,
                       OutputPlan& plan) {
  const bool odd = info.width % 2 != 0 || info.height % 2 != 0;
  const bool subsampled = ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "webm";
  if (odd && subsampled && !job.even.empty())
    plan.evenFilter =
        job.even == "crop" ? "crop=trunc(iw/2)*2:trunc(ih/2)*2" : "pad=ceil(iw/2)*2:ceil(ih/2)*2";
  if (odd && subsampled && plan.evenFilter.empty() && job.codec.empty())
    Progress::Get().Note("'" + job.output + "': " + std::to_string(info.width) + " x " +
                         std::to_string(info.height) +
                         " is not an even size, so it is written as yuv444p, which many players "
                         "do not play (--even crop or --even pad gives yuv420p)");
  return odd && plan.evenFilter.empty() ? "yuv444p" : "yuv420p";
}

// What the container of an extension takes besides the codec arguments.
struct Container {
  std::string subtitles;  // the subtitle format it holds ("*": any, "": none)
  bool crf = false;       // whether --crf applies to its encoder
};

// The muxer and encoder of an image sequence's extension.
void PlanSequence(const std::string& ext, OutputPlan& plan) {
  plan.sequence = true;
  plan.muxer = "image2";
  if (ext == "png") plan.codecArgs = {"-c:v", "png", "-pix_fmt", "rgba"};
  if (ext == "jpg" || ext == "jpeg")
    plan.codecArgs = {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj444p"};
  if (ext == "bmp") plan.codecArgs = {"-c:v", "bmp", "-pix_fmt", "bgra"};
  if (ext == "tga") plan.codecArgs = {"-c:v", "targa", "-pix_fmt", "bgra"};
  if (ext == "tif" || ext == "tiff") plan.codecArgs = {"-c:v", "tiff", "-pix_fmt", "rgba"};
}

// The muxer and encoder of OUT's extension; false for one the tool does
// not write.
bool PlanFormat(const VideoJob& job, const std::string& ext, const std::string& chroma,
                OutputPlan& plan, Container& container, std::string& error) {
  if (HasFramePattern(job.output) && IsImageExtension(ext)) {
    PlanSequence(ext, plan);
  } else if (IsImageExtension(ext)) {
    error = "'" + job.output +
            "' is one picture: give a frame-number pattern such as frames/%04d." + ext;
    return false;
  } else if (ext == "mp4" || ext == "m4v" || ext == "mov") {
    plan.muxer = ext == "mov" ? "mov" : "mp4";
    plan.codecArgs = {"-c:v",     "libx264", "-preset",
                      "medium",   "-crf",    job.crf.empty() ? "20" : job.crf,
                      "-pix_fmt", chroma};
    container = {"mov_text", true};
    plan.audioCodec = "aac";
  } else if (ext == "webm") {
    plan.muxer = "webm";
    plan.codecArgs = {"-c:v",      "libvpx-vp9", "-crf",      job.crf.empty() ? "32" : job.crf,
                      "-b:v",      "0",          "-deadline", "good",
                      "-cpu-used", "4",          "-row-mt",   "1",
                      "-pix_fmt",  chroma};
    container = {"webvtt", true};
    plan.audioCodec = "libopus";
  } else if (ext == "mkv") {
    plan.muxer = "matroska";
    plan.codecArgs = {"-c:v", "ffv1", "-level", "3", "-slices", "16", "-pix_fmt", "bgra"};
    container = {"*", false};
    plan.audioCodec = "flac";
  } else if (ext == "gif") {
    plan.muxer = "gif";
    plan.codecArgs = {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-c:v", "gif"};
  } else if (ext == "webp") {
    plan.muxer = "webp";
    plan.codecArgs = {"-c:v", "libwebp_anim", "-quality", "80", "-loop", "0"};
  } else {
    error = "unknown extension " + (ext.empty() ? std::string("(none)") : "'." + ext + "'") +
            " for '" + job.output +
            "' (known: .mp4 .m4v .mov .webm .mkv .gif .webp, or a pattern such as out/%04d.png)";
    return false;
  }
  return true;
}

bool PlanOutput(const VideoJob& job, const MediaInfo& info, OutputPlan& plan, std::string& error) {
  const std::string ext = Extension(job.output);
  const std::string chroma = PlanChroma(job, info, ext, plan);
  Container container;
  if (!PlanFormat(job, ext, chroma, plan, container, error)) return false;
  if (!job.codec.empty()) {
    plan.codecArgs = {"-c:v", job.codec};
    if (!job.crf.empty()) plan.codecArgs.insert(plan.codecArgs.end(), {"-crf", job.crf});
  } else if (!job.crf.empty() && !container.crf) {
    error = "--crf applies to .mp4, .m4v, .mov and .webm output (or with --codec)";
    return false;
  }
  const std::string& subtitles = container.subtitles;
  if (!subtitles.empty())
    for (const Stream& s : info.others)
      if ((s.type == "audio" && job.audio != "none") ||
          (s.type == "subtitle" && (subtitles == "*" || s.codec == subtitles)))
        plan.copied.push_back(s);
  return true;
}

// The output under a temporary name beside OUT, put in place only when it
// is complete: a file through OutputFile, or for a sequence a temporary
// directory whose frames are renamed into OUT's directory at the end.
class PendingOutput {
 public:
  ~PendingOutput() { Discard(); }

  [[nodiscard]] bool Create(const std::string& out, bool sequence, std::string& error) {
    sequence_ = sequence;
    if (!sequence) {
      if (!file_.Open(out, error)) return false;
      target_ = file_.IsStream() ? "pipe:1" : FileUrl(file_.WorkPath());
      return true;
    }
    out_ = out;
    dir_ = DirName(out);
    struct stat st {};
    // Folds three cases into one error number: the directory cannot be examined, the path exists
    // but is no directory (ENOTDIR), or all is well (0).
    const int problem = ::stat(dir_.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (problem != 0) {
      error = "cannot write '" + out + "': " + std::strerror(problem);
      return false;
    }
    // The directory is made inside OUT's own, so that the renames in Commit stay on one file
    // system; across two, rename fails. mkdtemp writes the final name over the X's, hence the
    // mutable string.
    std::string name = dir_ + "/.kessrond-frames-XXXXXX";
    if (!::mkdtemp(name.data())) {
      error = "cannot write '" + out + "': " + std::strerror(errno);
      return false;
    }
    temp_ = name;
    target_ = FileUrl(temp_ + "/" + BaseName(out));
    return true;
  }

  // Where ffmpeg writes, as its URL: the temporary file, the pattern in
  // the temporary directory, or pipe:1 for a stream.
  const std::string& target() const { return target_; }
  // The encoder's standard output: the stream OUT names, or none (-1).
  int streamFd() const { return !sequence_ && file_.IsStream() ? file_.fd() : -1; }

  // Call it only after the encoder has exited, or frames still being written could be missed. Each
  // rename replaces a file of the same name in one step. Clearing temp_ afterwards leaves the
  // destructor no directory to remove.
  [[nodiscard]] bool Commit(std::string& error) {
    if (!sequence_) return file_.Commit(error);
    for (const std::string& name : Entries()) {
      if (::rename((temp_ + "/" + name).c_str(), (dir_ + "/" + name).c_str()) != 0) {
        error = "cannot write '" + dir_ + "/" + name + "': " + std::strerror(errno);
        return false;
      }
    }
    ::rmdir(temp_.c_str());
    temp_.clear();
    return true;
  }

  // May be called at any stage and more than once, as temp_ is empty until Create has made the
  // directory and again after Commit. The files go first because rmdir removes only an empty
  // directory.
  void Discard() {
    file_.Abort();
    if (temp_.empty()) return;
    for (const std::string& name : Entries()) ::unlink((temp_ + "/" + name).c_str());
    ::rmdir(temp_.c_str());
    temp_.clear();
  }

 private:
  // The names are gathered before anything is renamed or unlinked, since changing a directory
  // while iterating over it may skip entries or show them twice.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp_, ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  OutputFile file_;
  std::string out_, dir_, temp_, target_;
  bool sequence_ = false;
};

std::string RateText(const MediaInfo& info) {
  return std::to_string(info.rateNum) + "/" + std::to_string(info.rateDen);
}

// Whether the output holds alpha: FFV1, animated WebP and GIF, and image
// sequences other than JPEG (another encoder may too).
bool OutputKeepsAlpha(const VideoJob& job) {
  const std::string ext = Extension(job.output);
  return !job.codec.empty() || ext == "mkv" || ext == "webp" || ext == "gif" ||
         (HasFramePattern(job.output) && IsImageExtension(ext) && ext != "jpg" && ext != "jpeg");
}

bool HasDecoder(const std::string& name) {
  ChildProcess list;
  std::string error, text;
  if (!list.Start({"ffmpeg", "-hide_banner", "-decoders"}, false, true, error)) return false;
  const bool read = list.ReadAll(text);
  return list.Wait() == 0 && read && text.find(" " + name + " ") != std::string::npos;
}

// ffmpeg's own VP8 and VP9 decoders drop the alpha a WebM carries beside
// the picture; libvpx's decode it. Chosen where the output keeps alpha:
// the decoder's name, or "" (with a note when it is missing).
std::string AlphaDecoder(const VideoJob& job, const MediaInfo& info) {
  if (!info.alpha || !OutputKeepsAlpha(job) ||
      (info.videoCodec != "vp8" && info.videoCodec != "vp9"))
    return "";
  const std::string name = info.videoCodec == "vp9" ? "libvpx-vp9" : "libvpx";
  if (HasDecoder(name)) return name;
  Progress::Get().Note("'" + job.input + "' carries alpha, which only the " + name +
                       " decoder reads, and this ffmpeg has none: its frames are read opaque");
  return "";
}

std::vector<std::string> DecoderArgs(const VideoJob& job, const MediaInfo& info,
                                     const std::string& decoder) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
  if (info.sequence) argv.insert(argv.end(), {"-framerate", RateText(info)});
  if (!decoder.empty()) argv.insert(argv.end(), {"-c:v", decoder});
  for (const std::string& a : InputArgs(job.input, info.sequence)) argv.push_back(a);
  argv.insert(argv.end(), {"-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo",
                           "-pix_fmt", "bgra", "pipe:1"});
  return argv;
}

std::vector<std::string> EncoderArgs(const VideoJob& job, const MediaInfo& info,
                                     const OutputPlan& plan, const std::string& target) {
  std::vector<std::string> argv = {"ffmpeg",
                                   "-nostdin",
                                   "-hide_banner",
                                   "-v",
                                   "error",
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "bgra",
                                   "-s",
                                   std::to_string(info.width) + "x" + std::to_string(info.height),
                                   "-framerate",
                                   RateText(info)};
  // The first frame keeps its place relative to the other streams.
  const double offset = info.videoStart - info.formatStart;
  if (offset > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", offset);
    argv.insert(argv.end(), {"-itsoffset", text});
  }
  argv.insert(argv.end(), {"-i", "pipe:0"});
  if (!plan.copied.empty()) {
    for (const std::string& a : InputArgs(job.input, info.sequence)) argv.push_back(a);
  }
  argv.insert(argv.end(), {"-map", "0:v:0"});
  if (!plan.copied.empty()) {
    for (const Stream& s : plan.copied)
      argv.insert(argv.end(), {"-map", "1:" + std::to_string(s.index)});
    argv.insert(argv.end(), {"-c:a", job.audio == "encode" ? plan.audioCodec : "copy", "-c:s",
                             "copy", "-map_metadata", "1", "-map_chapters", "1"});
  }
  if (!plan.evenFilter.empty()) argv.insert(argv.end(), {"-vf", plan.evenFilter});
  for (const std::string& a : plan.codecArgs) argv.push_back(a);
  argv.insert(argv.end(), {"-f", plan.muxer, "-y", target});
  return argv;
}

// --- the pipeline -------------------------------------------------------------

// Frames handed from one stage to the next. Pop waits for a frame; it gives
// null once the queue is closed and empty, or at once when it is aborted.
class FrameQueue {
 public:
  // Never waits for room: the fixed pool already limits how many frames can be queued. Pushing
  // onto a closed queue is allowed, as when the writer returns buffers after the reader has
  // finished.
  void Push(std::uint32_t* frame) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(frame);
    }
    ready_.notify_one();
  }
  std::uint32_t* Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return aborted_ || closed_ || !frames_.empty(); });
    // After an ordinary close the remaining frames are still handed out, so the encoder gets the
    // tail of the clip. After an abort they are left behind, because the result is thrown away
    // anyway.
    if (aborted_ || frames_.empty()) return nullptr;
    std::uint32_t* frame = frames_.front();
    frames_.pop_front();
    return frame;
  }
  void Close(bool abort) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      // An abort is permanent. The reader may call abortAll and then close `decoded` normally on
      // its way out, and this second call must not turn the abort back into a drain.
      aborted_ = aborted_ || abort;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::uint32_t*> frames_;
  bool closed_ = false, aborted_ = false;
};

// Pipes deliver a frame in pieces, so reading goes on until it is whole. True with got < size
// means that the stream ended, false that a read failed; the caller tells a clean end (got == 0)
// from a cut frame by `got`.
bool ReadFully(int fd, void* data, std::size_t size, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(data);
  while (got < size) {
    const ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// --- the Lua side: one host state, frames as its images ------------------------

const char kPoolKey[] = "kessrond.video.pool";    // frame address -> image
const char kFrameKey[] = "kessrond.video.frame";  // the script's frame function

// The pool has one image more than the frames in flight; the extra one is the spare destination
// for filters that do not work in place. It travels by pointer because a function run under
// lua_pcall takes its arguments from the Lua stack.
struct SetupCall {
  const VideoJob* job;
  long long frames;
  double rate;
  std::int32_t width, height;
  ImageRef pool[kPoolFrames + 1];
};

int SetupMain(lua_State* L) {
  auto* call = static_cast<SetupCall*>(lua_touserdata(L, 1));
  lua_newtable(L);
  const int pool = lua_gettop(L);
  for (ImageRef& image : call->pool) {
    RaiseUnless(L, [&](std::string& error) {
      return PushNewImage(L, call->width, call->height, image, error);
    });
    lua_pushlightuserdata(L, image.pixels);
    lua_insert(L, -2);
    lua_rawset(L, pool);
  }
  lua_setfield(L, LUA_REGISTRYINDEX, kPoolKey);
  const VideoJob& job = *call->job;
  if (job.filter) return 0;
  SetHostArgs(L, job.scriptArgs);
  lua_getglobal(L, "host");
  lua_pushnumber(L, static_cast<lua_Number>(call->frames));
  lua_setfield(L, -2, "frames");
  lua_pushnumber(L, call->rate);
  lua_setfield(L, -2, "rate");
  lua_pop(L, 1);
  AddScriptDirToPath(L, job.script);
  if (luaL_loadfile(L, job.script.c_str()) != 0) return lua_error(L);
  lua_call(L, 0, 0);
  lua_getglobal(L, "frame");
  if (!lua_isfunction(L, -1))
    return luaL_error(L, "%s defines no function frame(image, index, time)", job.script.c_str());
  lua_setfield(L, LUA_REGISTRYINDEX, kFrameKey);
  return 0;
}

struct FrameCall {
  const Filter* filter;
  const char* script;
  ImageRef source, spare;
  double values[kMaxParams];
  std::size_t count;
  unsigned flags;  // KESSROND_KEEP_OPAQUE or 0
  long long index;
  double time;
  std::uint32_t* result;
};

// A frame through the library's call; an interrupt stops it at its next
// chunk of work, and the run ends as interrupted.
int FilterFrame(lua_State* L) {
  auto* call = static_cast<FrameCall*>(lua_touserdata(L, 1));
  const kessrond_status status = CallLibrary(*call->filter, call->source, call->spare, call->values,
                                             call->count, call->flags, false, &call->result);
  if (status == KESSROND_CANCELLED) return luaL_error(L, "interrupted");
  if (status != KESSROND_OK) {
    lua_pushstring(L, CallFailure(*call->filter, status).c_str());
    return lua_error(L);
  }
  return 0;
}

int ScriptFrame(lua_State* L) {
  auto* call = static_cast<FrameCall*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  lua_getfield(L, LUA_REGISTRYINDEX, kFrameKey);
  lua_getfield(L, LUA_REGISTRYINDEX, kPoolKey);
  lua_pushlightuserdata(L, call->source.pixels);
  lua_rawget(L, -2);
  lua_remove(L, -2);
  lua_pushnumber(L, static_cast<lua_Number>(call->index));
  lua_pushnumber(L, call->time);
  lua_call(L, 3, 1);
  call->result = call->source.pixels;
  if (lua_isnoneornil(L, -1)) return 0;
  ImageRef result;
  if (!ToImage(L, -1, result)) {
    if (lua_type(L, -1) == LUA_TNUMBER)
      return luaL_error(
          L,
          "%s: frame() returned a number, not an image (an in-place filter gives back a "
          "number: return nothing, or the image)",
          call->script);
    return luaL_error(L, "%s: frame() returned a %s, not an image", call->script,
                      luaL_typename(L, -1));
  }
  if (result.width != call->source.width || result.height != call->source.height)
    return luaL_error(L, "%s: frame() returned a %d x %d image for a %d x %d frame", call->script,
                      result.width, result.height, call->source.width, call->source.height);
  // Another image's pixels are copied into the frame, which goes on to the
  // encoder; the script keeps its image.
  if (result.pixels != call->source.pixels)
    std::memcpy(call->source.pixels, result.pixels,
                static_cast<std::size_t>(result.width) * result.height * 4);
  return 0;
}

struct LuaCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

// Calls `main` with `data` protected in the host, with the traceback
// handler at `traceback`; false with the error on the stack.
bool CallHosted(lua_State* L, int traceback, lua_CFunction main, void* data) {
  lua_pushcfunction(L, main);
  lua_pushlightuserdata(L, data);
  return lua_pcall(L, 1, 0, traceback) == 0;
}

// Rounds to whole seconds before splitting, so 59.6 shows as 1:00 and not 0:60. From an hour on
// the hours are added: 3725 gives 1:02:05, with the minutes from 62 % 60.
std::string Clock(double seconds) {
  const long long s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

// When each frame is shown, and which are filtered: those shown from
// --from up to (not at) --to.
struct Timeline {
  long long rateNum = 25, rateDen = 1;
  double from = 0, to = 0;
  long long first = -1, count = 0;  // the first filtered frame, and how many are

  double TimeOf(long long k) const {
    return (static_cast<double>(k) * static_cast<double>(rateDen)) / static_cast<double>(rateNum);
  }
  bool Filtered(long long k) const { return TimeOf(k) >= from && TimeOf(k) < to; }
};

Timeline MakeTimeline(const VideoJob& job, const MediaInfo& info) {
  Timeline timeline{info.rateNum, info.rateDen, job.from, job.to};
  for (long long k = 0; k < info.frames; ++k) {
    if (!timeline.Filtered(k)) continue;
    if (timeline.first < 0) timeline.first = k;
    ++timeline.count;
  }
  return timeline;
}

// A range that holds no frame of the clip (one past its end, mostly).
std::string EmptyRange(const VideoJob& job, long long frames, double length) {
  char text[160];
  std::snprintf(text, sizeof text,
                "no frame is shown from %.3f s up to %.3f s: the %lld frames span 0 to %.3f s",
                job.from, job.to, frames, length);
  std::string message = std::string(text) + " of '" + job.input + "' (--from, --to)";
  if (std::isinf(job.to)) message.replace(message.find(" up to inf s"), 12, "");
  return message;
}

// Why OUT cannot be written over, when it is the input itself; "" when it
// is not.
std::string OutputIsInput(const VideoJob& job, const MediaInfo& info, const OutputPlan& plan) {
  if (plan.sequence)
    return info.sequence && job.input == job.output
               ? "OUT '" + job.output + "' is the input sequence"
               : "";
  struct stat in {
  }, out{};
  if (!info.sequence && ::stat(job.input.c_str(), &in) == 0 &&
      ::stat(job.output.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    return "OUT '" + job.output + "' is the input file";
  return "";
}

// ffmpeg's decoder and encoder take about a fifth of the cores at full
// speed; the filter leaves them those (unless the user chose its threads).
void LeaveCoresToFfmpeg() {
  if (std::getenv("OMP_NUM_THREADS") != nullptr) return;
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  kessrond_set_threads(std::max(1, cores - std::max(1, cores / 5)));
}

// The decoder (ffmpeg, or the image library for an animated WebP) and the
// encoder, each served by a thread of its own through queues of pooled
// frames, so that decoding, filtering and encoding overlap.
class Pipeline {
 public:
  Pipeline(const MediaInfo& info, const SetupCall& setup)
      : info_(info), frameBytes_(static_cast<std::size_t>(info.width) * info.height * 4) {
    for (int i = 0; i < kPoolFrames; ++i) empty_.Push(setup.pool[i].pixels);
  }
  ~Pipeline() {
    if (!reader_.joinable()) return;
    Abort();
    Finish();
  }

  [[nodiscard]] bool Start(const VideoJob& job, const OutputPlan& plan, const PendingOutput& output,
                           std::string& error) {
    if (info_.animation ? !animation_.Open(job.input, error)
                        : !decoder_.Start(DecoderArgs(job, info_, AlphaDecoder(job, info_)), false,
                                          true, error))
      return false;
    if (!encoder_.Start(EncoderArgs(job, info_, plan, output.target()), true, false, error,
                        output.streamFd()))
      return false;
    reader_ = std::thread([this] { ReadFrames(); });
    writer_ = std::thread([this] { WriteFrames(); });
    return true;
  }
  // The next decoded frame; null at the end, or once aborted.
  std::uint32_t* Next() { return decoded_.Pop(); }
  void Encode(std::uint32_t* frame) { encoding_.Push(frame); }
  void Abort() {
    empty_.Close(true);
    decoded_.Close(true);
    encoding_.Close(true);
    decoder_.Stop();
    encoder_.Stop();
  }
  // Lets the encoder take the frames given, and waits for both sides.
  void Finish() {
    encoding_.Close(false);
    writer_.join();
    reader_.join();
    decoder_.CloseOut();
    encoderStatus_ = encoder_.Wait();
    decoderStatus_ = info_.animation ? 0 : decoder_.Wait();
  }

  bool EncodeFailed() const { return writeFailed_ || encoderStatus_ != 0; }
  bool DecodeFailed() const { return cutFrame_ || decoderStatus_ != 0; }
  const ChildProcess& decoder() const { return decoder_; }
  const ChildProcess& encoder() const { return encoder_; }
  const std::string& animationError() const { return animationError_; }

 private:
  bool ReadFrame(std::uint32_t* frame, std::size_t& got) {
    if (!info_.animation) return ReadFully(decoder_.out(), frame, frameBytes_, got);
    got = 0;
    if (animation_.AtEnd()) return true;
    if (!animation_.Next(frame, animationError_)) return false;
    got = frameBytes_;
    return true;
  }
  void ReadFrames() {
    BlockInterrupts();
    while (std::uint32_t* frame = empty_.Pop()) {
      std::size_t got = 0;
      const bool ok = ReadFrame(frame, got);
      if (ok && got == frameBytes_) {
        decoded_.Push(frame);
        continue;
      }
      if (got != 0 || !ok) {
        cutFrame_ = true;
        Abort();
      }
      break;
    }
    decoded_.Close(false);
  }
  void WriteFrames() {
    BlockInterrupts();
    while (std::uint32_t* frame = encoding_.Pop()) {
      if (!WriteAll(encoder_.in(), frame, frameBytes_)) {
        writeFailed_ = true;
        Abort();
        break;
      }
      empty_.Push(frame);
    }
    encoder_.CloseIn();
  }

  const MediaInfo& info_;
  const std::size_t frameBytes_;
  FrameQueue empty_, decoded_, encoding_;  // frames to fill, to filter, to encode
  ChildProcess decoder_, encoder_;
  AnimationReader animation_;
  std::string animationError_;
  std::atomic<bool> cutFrame_{false}, writeFailed_{false};
  int encoderStatus_ = 0, decoderStatus_ = 0;
  std::thread reader_, writer_;
};

// The filter's parameter values at frame k: the tracks given, the
// defaults for this frame size otherwise.
void SetValues(const VideoJob& job, const Timeline& timeline, long long k, FrameCall& call) {
  std::vector<double> values = ResolveValues(job.settings, call.source.width, call.source.height);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (job.settings.given[i])
      values[i] = job.tracks[i].At(k - timeline.first, timeline.count, call.time);
  call.count = std::min(values.size(), kMaxParams);
  std::copy(values.begin(), values.begin() + static_cast<long>(call.count), call.values);
}

// Frame k through the filter or the script, in the host: `result` gets
// the pixels to encode (the frame's own or `spare`'s). False with the
// error, which names the frame.
bool FilterAt(lua_State* L, int traceback, const VideoJob& job, const Timeline& timeline,
              long long k, const ImageRef& frame, const ImageRef& spare, std::uint32_t*& result,
              std::string& error) {
  FrameCall call{};
  call.filter = job.filter;
  call.script = job.script.c_str();
  call.source = frame;
  call.spare = spare;
  call.index = k;
  call.time = timeline.TimeOf(k);
  call.flags = job.flags;
  if (job.filter) SetValues(job, timeline, k, call);
  if (CallHosted(L, traceback, job.filter ? FilterFrame : ScriptFrame, &call)) {
    result = call.result;
    return true;
  }
  char where[96];
  std::snprintf(where, sizeof where, "frame %lld at %.3f s: ", k, call.time);
  error = where + ScriptErrorText(L);
  lua_pop(L, 1);
  return false;
}

// The progress line: frames done of the clip's, the rate and the time
// left, at most five times a second.
class FrameProgress {
 public:
  explicit FrameProgress(const MediaInfo& info)
      : frames_(info.frames),
        work_(static_cast<long long>(info.width) * info.height * info.frames) {}

  void Show(long long done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < std::chrono::milliseconds(200)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? done / seconds : 0;
    const long long total = std::max(frames_, done);
    std::string line = "frame " + std::to_string(done) + " of " + std::to_string(total);
    char rate[64];
    std::snprintf(rate, sizeof rate, ", %.1f fps", fps);
    line += rate;
    if (fps > 0) line += ", " + Clock(double(total - done) / fps) + " left";
    Progress::Get().Step(line, work_);
  }

 private:
  const long long frames_, work_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_ = start_ - std::chrono::seconds(1);
};

// What went wrong in the decoder or the encoder once both have ended, or
// a clip that gave fewer frames than it holds; "" when all went well.
std::string PipelineFailure(const VideoJob& job, const MediaInfo& info, const OutputPlan& plan,
                            const Pipeline& pipeline, const PendingOutput& output, long long done) {
  if (pipeline.EncodeFailed()) {
    // A stream copied as it is that the container cannot hold fails here:
    // say which choice helps.
    std::string audio;
    for (const Stream& s : plan.copied)
      if (s.type == "audio") audio += (audio.empty() ? "" : ", ") + s.codec;
    std::string help;
    if (!audio.empty() && job.audio == "copy")
      help = "; if it is the audio (" + audio + "): --audio encode re-encodes it as " +
             (plan.audioCodec == "libopus" ? std::string("opus") : plan.audioCodec) +
             ", --audio none drops it";
    return "encoding '" + job.output + "' failed (" + Cause(pipeline.encoder(), output.target()) +
           ")" + help;
  }
  if (pipeline.DecodeFailed())
    return pipeline.animationError().empty()
               ? "decoding '" + job.input + "' failed (" +
                     Cause(pipeline.decoder(), FileUrl(job.input)) + ")"
               : pipeline.animationError();
  if (done == 0) return "'" + job.input + "' gave no frames";
  // A damaged clip decodes fewer frames than it holds, and ffmpeg goes on.
  if (done < info.frames) {
    const std::string said = pipeline.decoder().ErrorLine();
    return "decoding '" + job.input + "' gave " + std::to_string(done) + " of its " +
           std::to_string(info.frames) + " frames" + (said.empty() ? "" : " (" + said + ")") +
           ": it is damaged; nothing was written";
  }
  return "";
}

// "wrote OUT, N frames of W x H, S s".
std::string Written(const VideoJob& job, const MediaInfo& info, const Timeline& timeline,
                    long long done) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", timeline.TimeOf(done));
  return "wrote " + (job.output == "-" ? std::string("standard output") : job.output) + ", " +
         std::to_string(done) + (done == 1 ? " frame" : " frames") + " of " +
         std::to_string(info.width) + " x " + std::to_string(info.height) + ", " + seconds;
}

// Every frame from the pipeline through the host and on to the encoder;
// false with the error that stopped it (interrupts stop it too).
bool FilterFrames(lua_State* L, int traceback, const VideoJob& job, const MediaInfo& info,
                  const Timeline& timeline, std::uint32_t* spare, Pipeline& pipeline,
                  long long& done, std::string& error) {
  FrameProgress progress(info);
  while (std::uint32_t* frame = pipeline.Next()) {
    std::uint32_t* result = frame;
    if (timeline.Filtered(done) &&
        !FilterAt(L, traceback, job, timeline, done, {frame, info.width, info.height},
                  {spare, info.width, info.height}, result, error))
      return false;
    // The frame not written is the next destination.
    if (result == spare) spare = frame;
    pipeline.Encode(result);
    ++done;
    progress.Show(done);
    if (Interrupted()) break;
  }
  return true;
}

int RunVideo(const std::string& exeDir, const VideoJob& job) {
  InstallInterruptHandlers();
  std::string error;
  MediaInfo info;
  if (!Probe(job.input, info, error)) return Fail(error);
  OutputPlan plan;
  if (!PlanOutput(job, info, plan, error)) return Fail(error, 2);
  error = OutputIsInput(job, info, plan);
  if (!error.empty()) return Fail(error, 2);
  const Timeline timeline = MakeTimeline(job, info);
  if (timeline.count == 0)
    return Fail(EmptyRange(job, info.frames, timeline.TimeOf(info.frames)), 2);

  std::unique_ptr<lua_State, LuaCloser> state(NewHost(exeDir));
  if (!state) return Fail("cannot start Lua (out of memory)");
  lua_State* L = state.get();
  struct LuaInterruptScope {
    explicit LuaInterruptScope(lua_State* L) { InterruptLua(L); }
    ~LuaInterruptScope() { InterruptLua(nullptr); }
  } interruptScope(L);
  SetupCall setup{&job,       info.frames, double(info.rateNum) / double(info.rateDen),
                  info.width, info.height, {}};
  lua_pushcfunction(L, AddTraceback);
  const int traceback = lua_gettop(L);
  if (!CallHosted(L, traceback, SetupMain, &setup)) return Fail(ScriptErrorText(L));
  LeaveCoresToFfmpeg();

  PendingOutput output;
  if (!output.Create(job.output, plan.sequence, error)) return Fail(error);
  Pipeline pipeline(info, setup);
  if (!pipeline.Start(job, plan, output, error)) return Fail(error);
  // The filter's own destination for a two-buffer filter, so that it never
  // waits for a frame the reader holds.
  std::uint32_t* spare = setup.pool[kPoolFrames].pixels;
  std::string luaError;
  long long done = 0;
  if (!FilterFrames(L, traceback, job, info, timeline, spare, pipeline, done, luaError) ||
      Interrupted())
    pipeline.Abort();
  pipeline.Finish();
  Progress::Get().Done();

  if (Interrupted()) return Fail("interrupted");
  if (!luaError.empty()) return Fail(luaError);
  error = PipelineFailure(job, info, plan, pipeline, output, done);
  if (!error.empty()) return Fail(error);
  if (!output.Commit(error)) return Fail(error);
  Progress::Get().Finish(Written(job, info, timeline, done));
  return 0;
}

}  // namespace

int Video(const std::string& exeDir, const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs(kVideoUsage, stderr);
    return 2;
  }
  for (const std::string& a : args) {
    // Words after "--" may belong to the script, so a --help among them is not answered here.
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::fputs(kVideoUsage, stdout);
      return 0;
    }
  }
  VideoJob job;
  std::string error;
  if (!ParseArgs(args, job, error)) return Fail(error, 2);
  return RunVideo(exeDir, job);
}

}  // namespace kessrond_tool
