// A filter parameter's value through a clip: a constant, a linear ramp over
// the filtered frames, or keyframes at times with straight lines between.
#pragma once

#include <string>
#include <vector>

namespace kessrond_tool {

struct Keyframe {
  double time;  // seconds from the first frame
  double value;
};

struct Track {
  enum class Kind { kConstant, kRamp, kKeyframes };
  Kind kind = Kind::kConstant;
  double first = 0, last = 0;  // the constant is `first`; a ramp runs from first to last
  std::vector<Keyframe> keys;  // times never decrease

  // The value at frame `index` of `count` filtered frames (from 0), shown at
  // `time` seconds. A ramp gives first + ((last - first) * index) / (count - 1)
  // and, for a single frame, `first`; keyframes are held before the first and
  // after the last and joined by straight lines in between.
  [[nodiscard]] double At(long long index, long long count, double time) const;
};

// "12", "0..30" or "0@0s,30@1.5s,0@3s"; false with one line in `error`.
[[nodiscard]] bool ParseTrack(const std::string& text, Track& track, std::string& error);

// Seconds: "1.5", "1.5s", "2:05" (minutes and seconds) or "1:02:05.5"; never
// negative.
[[nodiscard]] bool ParseTime(const std::string& text, double& seconds);

}  // namespace kessrond_tool
