// kessrond_apply_with's progress callback and its stop: a call that is
// followed gives kessrond_apply's words, hears about itself only on its own
// thread, at most about every 50 ms and with a growing fraction; a call
// stopped by its callback answers KESSROND_CANCELLED and leaves the output
// (in place: the caller's buffer) as it was, on one thread and on all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "kessrond/kessrond.h"

namespace {

using Words = std::vector<kessrond_pixel>;
using Clock = std::chrono::steady_clock;

Words Random(std::size_t n, std::uint32_t seed) {
  Words w(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& p : w) p = (x = x * 1664525u + 1013904223u);
  return w;
}

// What the callback saw, and after how many reports it stops the call.
struct Follower {
  int stopAfter = -1;  // -1: never
  std::thread::id caller = std::this_thread::get_id();
  std::vector<double> fractions;
  std::vector<Clock::time_point> times;
  bool otherThread = false;
};

int Follow(void* user, double fraction) {
  auto& f = *static_cast<Follower*>(user);
  if (std::this_thread::get_id() != f.caller) f.otherThread = true;
  f.fractions.push_back(fraction);
  f.times.push_back(Clock::now());
  return f.stopAfter >= 0 && static_cast<int>(f.fractions.size()) > f.stopAfter;
}

// Calls long enough for a few reports: RotBlur_S of a full turn, RadBlur,
// RotBlur_S with a separate source (the in-place copy path), and two
// two-buffer filters (a pixel loop and a row loop); on one thread, and the
// longest on all.
struct Case {
  const char* what;
  kessrond_filter filter;
  bool separateSource;
  int threads;
  std::int32_t w, h;
  std::vector<double> params;
};
// clang-format off
const Case kCases[] = {
    {"RotBlur_S", KESSROND_ROT_BLUR_S, false, 1, 1200, 900, {360, 0, 0, 0, 0}},
    {"RotBlur_S from a source", KESSROND_ROT_BLUR_S, true, 0, 4000, 3000, {360, 10, -5, 0, 0}},
    {"RadBlur", KESSROND_RAD_BLUR, false, 1, 1600, 1200, {90, 3, -2, 0.2}},
    {"RotHardBlur", KESSROND_ROT_HARD_BLUR, true, 1, 2400, 1800, {60, 800, 0.5, -0.25, 3, 0.2, 0.5, 0.1, 1}},
    {"Whirlpool", KESSROND_WHIRLPOOL, true, 1, 4000, 3000, {90, 1400, 1, -1, 0}},
    {"RotBlur_S", KESSROND_ROT_BLUR_S, false, 0, 4000, 3000, {360, 0, 0, 0, 0}},
    {"RotHardBlur", KESSROND_ROT_HARD_BLUR, true, 0, 6000, 4000, {60, 1800, 0.5, -0.25, 3, 0.2, 0.5, 0.1, 1}},
};
// clang-format on

struct Outcome {
  kessrond_status status;
  Words source, destination;
  const kessrond_pixel* result;
};

Outcome Call(const Case& c, Follower* f) {
  const std::size_t n = static_cast<std::size_t>(c.w) * c.h;
  Outcome r{KESSROND_OK, Random(n, 3), Random(n, 4), nullptr};
  const kessrond_call_options options{sizeof options, 0, Follow, f};
  r.status = kessrond_apply_with(c.filter, c.separateSource ? r.source.data() : nullptr, 0,
                                 r.destination.data(), 0, c.w, c.h, c.params.data(),
                                 c.params.size(), &r.result, f != nullptr ? &options : nullptr);
  return r;
}

TEST(ApiProgress, FollowedCallsKeepTheirWordsAndStoppedOnesTouchNothing) {
  int stops[2] = {0, 0};  // calls stopped on all threads, on one
  for (const Case& c : kCases) {
    kessrond_set_threads(c.threads);
    SCOPED_TRACE(std::string(c.what) + (c.threads == 1 ? ", one thread" : ", all threads"));
    const Outcome plain = Call(c, nullptr);
    ASSERT_EQ(plain.status, KESSROND_OK);

    Follower followed;
    const Outcome seen = Call(c, &followed);
    EXPECT_EQ(seen.status, KESSROND_OK);
    EXPECT_TRUE(seen.destination == plain.destination);
    EXPECT_EQ(seen.result, seen.destination.data());
    EXPECT_FALSE(followed.otherThread);
    for (std::size_t k = 0; k < followed.fractions.size(); ++k) {
      EXPECT_GE(followed.fractions[k], k == 0 ? 0.0 : followed.fractions[k - 1]);
      EXPECT_LE(followed.fractions[k], 1.0);
      if (k > 0) {
        EXPECT_GE(followed.times[k] - followed.times[k - 1], std::chrono::milliseconds(45));
      }
    }

    // Stopped at the first report, or at the second.
    for (int stopAfter : {0, 1}) {
      Follower stopper;
      stopper.stopAfter = stopAfter;
      const Outcome stopped = Call(c, &stopper);
      if (stopper.fractions.size() <= static_cast<std::size_t>(stopAfter)) {
        EXPECT_EQ(stopped.status, KESSROND_OK);  // over before it was asked: a fast machine
        continue;
      }
      ++stops[c.threads];
      EXPECT_EQ(stopped.status, KESSROND_CANCELLED);
      EXPECT_EQ(stopper.fractions.size(), static_cast<std::size_t>(stopAfter) + 1);
      EXPECT_TRUE(stopped.destination == Random(stopped.destination.size(), 4)) << "output touched";
      EXPECT_TRUE(stopped.source == Random(stopped.source.size(), 3)) << "source touched";
      EXPECT_EQ(stopped.result, c.separateSource && c.filter >= KESSROND_ROT_HARD_BLUR
                                    ? stopped.source.data()
                                    : stopped.destination.data());
    }
  }
  kessrond_set_threads(0);
  // The slowest calls reach their first report on any machine.
  EXPECT_GT(stops[0], 0);
  EXPECT_GT(stops[1], 0);
}

}  // namespace
