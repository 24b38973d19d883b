// Progress on stderr for work that takes a while: one line, rewritten per
// step, shown only on a terminal and only once the work has run for about
// a second (or is on a large image), so quick runs and pipes stay quiet.
#pragma once

#include <chrono>
#include <string>

namespace kessrond_tool {

class Progress {
 public:
  static Progress& Get();
  // Starts a step ("[2/7] RotBlur_S", "loading a.png"); `pixels` is the
  // size of the image the step works on.
  void Step(const std::string& what, long long pixels = 0);
  // Clears the line once the work is over (or before an error message).
  void Done();

 private:
  Progress();
  bool terminal_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kessrond_tool
