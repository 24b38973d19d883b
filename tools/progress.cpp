/*
 * Keeps a single status line on stderr that is erased and rewritten in place, behind one shared
 * instance. The public calls take the mutex and change the text, size or percentage, then leave it
 * to one drawing routine to decide whether anything may appear. That routine takes no lock itself,
 * so its callers must already hold it.
 */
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

Progress::Progress()
    : terminal_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

void Progress::Draw() {
  if (!terminal_ || what_.empty()) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The second counts from the first Get(), not from the current step. Once the line has been
  // shown, later steps redraw it whatever their size.
  if (!shown_ && elapsed < 1.0 && !large_) return;
  if (percent_ >= 0)
    std::fprintf(stderr, "\r\033[Kkessrond: %s %d%%", what_.c_str(), percent_);
  else
    std::fprintf(stderr, "\r\033[Kkessrond: %s", what_.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Step(const std::string& what, long long pixels) {
  std::lock_guard<std::mutex> lock(mutex_);
  what_ = what;
  large_ = pixels >= kLargeImage;
  percent_ = -1;
  Draw();
}

void Progress::Size(long long pixels) {
  std::lock_guard<std::mutex> lock(mutex_);
  large_ = large_ || pixels >= kLargeImage;
}

void Progress::Fraction(double done) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Truncated, so 0.999 gives 99, and 100 needs done >= 1.
  const int percent = done <= 0 ? 0 : done >= 1 ? 100 : static_cast<int>(done * 100);
  if (percent == percent_) return;
  percent_ = percent;
  Draw();
}

void Progress::Line(const char* kind, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) std::fprintf(stderr, "\r\033[K");
  std::fprintf(stderr, "kessrond: %s: %s\n", kind, text.c_str());
  std::fflush(stderr);
  if (shown_) {
    shown_ = false;
    // Without this, a line erased during the first second might fail the delay test in Draw and
    // not come back.
    large_ = true;
    Draw();
  }
}

void Progress::Note(const std::string& text) { Line("note", text); }
void Progress::Warn(const std::string& text) { Line("warning", text); }

void Progress::Done() {
  std::lock_guard<std::mutex> lock(mutex_);
  what_.clear();
  percent_ = -1;
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

void Progress::Finish(const std::string& text) {
  // Done takes the mutex itself, and std::mutex is not recursive, so it has to return before the
  // lock below.
  Done();
  if (!terminal_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(stderr, "kessrond: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace kessrond_tool
