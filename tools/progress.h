// Progress on stderr for work that takes a while: one line, rewritten per
// step and per percent, shown only on a terminal and only once the work has
// run for about a second (or is on a large image), so quick runs and pipes
// stay quiet. Notes and warnings go to stderr always.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace kessrond_tool {

class Progress {
 public:
  static Progress& Get();
  // Starts a step ("[2/7] RotBlur_S", "loading a.png"); `pixels` is the
  // size of the image the step works on.
  void Step(const std::string& what, long long pixels = 0);
  // The size of the image the current step works on, once it is known.
  void Size(long long pixels);
  // How much of the current step is done, from 0 to 1 (any thread).
  void Fraction(double done);
  // "kessrond: note: TEXT" or "kessrond: warning: TEXT" on a line of its
  // own, the progress line redrawn under it.
  void Note(const std::string& text);
  void Warn(const std::string& text);
  // Clears the line once the work is over (or before other output).
  void Done();
  // The last line of a command that wrote a file ("kessrond: wrote o.png,
  // 640 x 480 PNG"), on a terminal only: the progress line cleared first.
  void Finish(const std::string& text);

 private:
  Progress();
  void Line(const char* kind, const std::string& text);
  void Draw();

  std::mutex mutex_;
  bool terminal_;
  bool shown_ = false;
  bool large_ = false;
  std::string what_;
  int percent_ = -1;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kessrond_tool
