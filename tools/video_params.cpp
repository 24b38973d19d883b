/*
 * Turns the text of a clip parameter into a Track and works out its value for a given frame.
 * ParseTrack chooses the form by looking for '@' first, then "..", and otherwise expects one
 * number; keyframe times go through ParseTime. Track::At relies on what ParseTrack guarantees for
 * keyframes: at least one key, and times that never decrease.
 */
#include "tools/video_params.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace kessrond_tool {
namespace {

// The whole string must be one finite number. strtod itself skips leading space and stops at the
// first character it can't use, so both ends are checked: " 12" and "12px" fail, and so does
// "1e999", which overflows to infinity. `value` may be overwritten even on failure.
bool ParseDouble(const std::string& text, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

double Track::At(long long index, long long count, double time) const {
  switch (kind) {
    case Kind::kConstant:
      return first;
    case Kind::kRamp: {
      if (count <= 1) return first;
      if (index >= count - 1) index = count - 1;
      if (index < 0) index = 0;
      // With 0..30 over 4 frames, index 1 gives 0 + 30 * 1 / 3 = 10 and index 3 gives exactly 30.
      return first + ((last - first) * static_cast<double>(index)) / static_cast<double>(count - 1);
    }
    case Kind::kKeyframes:
      break;
  }
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  // The checks above leave a time strictly between the first and last keys, so the loop stops
  // inside the list. Keys that share a time make a jump: for 0@0,10@2,50@2,70@4, time 1 gives 5
  // and time 2 passes both keys at 2 and gives 50. The divisor below is therefore never zero.
  std::size_t i = 1;
  while (keys[i].time <= time) ++i;  // keys[i - 1].time <= time < keys[i].time
  const Keyframe& a = keys[i - 1];
  const Keyframe& b = keys[i];
  return a.value + ((b.value - a.value) * (time - a.time)) / (b.time - a.time);
}

bool ParseTime(const std::string& raw, double& seconds) {
  std::string text = Trim(raw);
  if (!text.empty() && text.back() == 's') text.pop_back();
  double total = 0;
  std::size_t start = 0;
  int fields = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    const std::string field =
        text.substr(start, colon == std::string::npos ? colon : colon - start);
    double v = 0;
    if (!ParseDouble(field, v) || v < 0) return false;
    // Hours and minutes are whole; only the last field has a fraction.
    if (colon != std::string::npos && v != std::floor(v)) return false;
    // Each further field moves the earlier ones up by 60: "1:02:05.5" runs through 1, 62 and
    // 3725.5.
    total = total * 60 + v;
    if (++fields > 3) return false;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  seconds = total;
  return true;
}

bool ParseTrack(const std::string& text, Track& track, std::string& error) {
  track = Track();
  if (text.find('@') != std::string::npos) {
    track.kind = Track::Kind::kKeyframes;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = text.find(',', start);
      const std::string item =
          text.substr(start, comma == std::string::npos ? comma : comma - start);
      const std::size_t at = item.find('@');
      Keyframe key{0, 0};
      if (at == std::string::npos || !ParseDouble(Trim(item.substr(0, at)), key.value) ||
          !ParseTime(item.substr(at + 1), key.time)) {
        error = "'" + item + "' is not a keyframe value@time (such as 30@1.5s)";
        return false;
      }
      // Equal times pass, which is how a sudden change of value is written.
      if (!track.keys.empty() && key.time < track.keys.back().time) {
        error =
            "keyframe '" + item + "' comes before the one ahead of it (times must not decrease)";
        return false;
      }
      track.keys.push_back(key);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return true;
  }
  // Nothing is trimmed in this form, so "0.. 30" is refused.
  const std::size_t dots = text.find("..");
  if (dots != std::string::npos) {
    track.kind = Track::Kind::kRamp;
    if (!ParseDouble(text.substr(0, dots), track.first) ||
        !ParseDouble(text.substr(dots + 2), track.last)) {
      error = "'" + text + "' is not a ramp a..b of two numbers";
      return false;
    }
    return true;
  }
  if (!ParseDouble(text, track.first)) {
    error = "'" + text + "' is not a number, a ramp a..b or keyframes v@t,v@t,...";
    return false;
  }
  return true;
}

}  // namespace kessrond_tool
