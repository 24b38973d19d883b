#include "tools/progress.h"

#include <unistd.h>

#include <cstdio>

namespace kessrond_tool {

namespace {
constexpr long long kLargeImage = 4000000;  // pixels; a filter on these runs for about a second
}

Progress& Progress::Get() {
  static Progress progress;
  return progress;
}

Progress::Progress() : terminal_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

void Progress::Step(const std::string& what, long long pixels) {
  if (!terminal_) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (!shown_ && elapsed < 1.0 && pixels < kLargeImage) return;
  std::fprintf(stderr, "\r\033[Kkessrond: %s", what.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Done() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace kessrond_tool
