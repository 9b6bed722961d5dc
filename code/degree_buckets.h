// Doubly linked lists of rows by the number of their unknowns still open, for
// rows with two or more: the peeling of a sparse matrix (its rank, the
// encoder) takes a row with the fewest in constant time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/fatal.h"

class degree_buckets {
 public:
  // Rows 0 .. rows - 1, degrees up to `largest`; ends the process through the
  // fault door when the lists cannot be had.
  degree_buckets(int rows, int largest) {
    AllocateOrFail(head_, static_cast<std::size_t>(largest) + 1);
    std::fill(head_.begin(), head_.end(), -1);
    AllocateOrFail(next_, static_cast<std::size_t>(rows));
    AllocateOrFail(previous_, static_cast<std::size_t>(rows));
  }

  void Insert(int row, int degree) {
    next_[row] = head_[degree];
    previous_[row] = -1;
    if (head_[degree] >= 0) {
      previous_[head_[degree]] = row;
    }
    head_[degree] = row;
    lowest_ = std::min(lowest_, degree);
  }

  void Remove(int row, int degree) {
    if (previous_[row] >= 0) {
      next_[previous_[row]] = next_[row];
    } else {
      head_[degree] = next_[row];
    }
    if (next_[row] >= 0) {
      previous_[next_[row]] = previous_[row];
    }
  }

  // A row of the lowest degree, or -1 when every list is empty.
  int Lowest() {
    while (lowest_ < static_cast<int>(head_.size()) && head_[lowest_] < 0) {
      ++lowest_;
    }
    return lowest_ < static_cast<int>(head_.size()) ? head_[lowest_] : -1;
  }

 private:
  std::vector<int> head_, next_, previous_;
  int lowest_ = 2;
};
