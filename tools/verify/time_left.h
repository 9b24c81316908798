// The time a class's re-runs have left, as the progress line shows it.
#pragma once

#include <cstddef>

namespace proclog {

// Estimated at each student finished (the time so far per student, times
// the students left), then counted down: while nothing finishes, the
// estimate never grows. Unknown (-1) before the first student finishes.
class TimeLeft {
  public:
    // `elapsed` seconds since the re-runs started, `done` of `total` finished.
    double at(double elapsed, std::size_t done, std::size_t total);

  private:
    std::size_t estimatedFor_ = 0;
    double estimate_ = -1;
    double estimatedAt_ = 0;
};

} // namespace proclog
