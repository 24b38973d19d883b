// A block [begin, end) of pixel indices of a width-wide image, cut into
// runs that each lie within one row:
//
//   for (const RowRun run : RowRuns(width, begin, end)) { ... }
//
// visits row run.y from column run.x on, run.count pixels, the first at
// index run.index. x and y step along; nothing is divided per pixel.
#pragma once

#include <cstdint>

namespace kessrond {

struct RowRun {
  std::int32_t y, x, index, count;
};

class RowRuns {
 public:
  // width >= 1 whenever begin < end; nothing is visited when begin >= end.
  RowRuns(std::int32_t width, std::int32_t begin, std::int32_t end)
      : width_(width), begin_(begin), end_(end) {}

  class Iterator {
   public:
    Iterator(std::int32_t width, std::int32_t begin, std::int32_t end) : width_(width), end_(end) {
      if (begin >= end) {
        run_ = {0, 0, begin, 0};
        return;
      }
      run_.y = begin / width;
      run_.x = begin - run_.y * width;
      run_.index = begin;
      run_.count = Count();
    }
    RowRun operator*() const { return run_; }
    Iterator& operator++() {
      run_.index += run_.count;
      ++run_.y;
      run_.x = 0;
      run_.count = Count();
      return *this;
    }
    // Only ever compared with the end of the range.
    bool operator!=(const Iterator&) const { return run_.index < end_; }

   private:
    std::int32_t Count() const {
      return end_ - run_.index < width_ - run_.x ? end_ - run_.index : width_ - run_.x;
    }
    std::int32_t width_, end_;
    RowRun run_;
  };

  Iterator begin() const { return Iterator(width_, begin_, end_); }
  Iterator end() const { return Iterator(width_, end_, end_); }

 private:
  std::int32_t width_, begin_, end_;
};

}  // namespace kessrond
