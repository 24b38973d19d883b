// kessrond: a command-line host for the Kessrond filters. It embeds Lua 5.1,
// hands images to the module as 32-bit pixel memory through
// `require "Kessrond"`, and writes the results as files.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/apply.h"
#include "tools/cli.h"
#include "tools/demo.h"
#include "tools/filters.h"
#include "tools/image.h"
#include "tools/run.h"
#include "tools/sweep.h"
#include "tools/text.h"
#include "tools/video.h"

namespace kessrond_tool {
namespace {

// Usage() fills the two "%s" by text search, the first with kImageFilesHelp and the second with
// kRunHelp. The text never serves as a printf format, so a lone percent sign added here needs no
// doubling, but another "%s" would be taken for a placeholder.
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
    "  video IN OUT FILTER [name=value ...] [--from T] [--to T] [--audio M] [options]\n"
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
    "%s";

std::string Usage() {
  std::string text = kUsage;
  // Each search finds the first "%s" still left, so the order of these two lines decides which
  // help lands where. A "%s" inside kImageFilesHelp would be filled by the next line in place of
  // the real one.
  text.replace(text.find("%s"), 2, kImageFilesHelp);
  text.replace(text.find("%s"), 2, kRunHelp);
  return text;
}

// The link gives the program's real place whatever the working directory or PATH. When it cannot
// be read, argv0 stands in, and a bare name without a slash then gives ".".
std::string ExecutableDir(const char* argv0) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return DirName(ec ? std::string(argv0) : self.string());
}

}  // namespace
}  // namespace kessrond_tool

int main(int argc, char** argv) {
  using namespace kessrond_tool;
  // Only what follows the command name: "kessrond sample out.png" gives {"out.png"}. Without a
  // command both ends of the range meet and the list is empty.
  const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  const std::string exeDir = ExecutableDir(argv[0]);
  {
    std::string error;
    // Runs before any command is chosen, so a failure here ends even --help and --version.
    if (!StartImageLibrary(argv[0], error)) return Fail(error);
  }
  if (command == "apply") return Apply(exeDir, args);
  if (command == "run") return Run(exeDir, args);
  if (command == "demo") return Demo(exeDir, args);
  if (command == "video") return Video(exeDir, args);
  if (command == "sample") return Sample(args);
  if (command == "sweep") {
    std::string error;
    // Sweep hands its message back in `error`, so a status other than 0 goes to Fail together with
    // that text.
    const int status = Sweep(exeDir, args, error);
    return status == 0 ? 0 : Fail(error, status);
  }
  if (command == "filters") {
    // Names are padded to 12 columns; a longer one pushes its summary to the right and is not cut.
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
  // Usage that was not asked for goes to stderr with status 2, so it cannot mix with piped output.
  // An empty first argument counts as no command.
  if (command.empty()) {
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  // The suggestions come from a list of their own: a command added to the tests above must be
  // added here too, or a misspelling of it gets no hint.
  return Fail("unknown command '" + command + "'" +
                  DidYouMean(command, {"apply", "run", "video", "demo", "sweep", "sample",
                                       "filters", "help"}) +
                  " (try kessrond --help)",
              2);
}
