/*
 * Estimates the seconds left from the average so far, then counts down: 5 of 20 done at 100 s
 * gives 300, and 290 at 110 s.
 */
#include "verify/time_left.h"

#include <algorithm>

namespace proclog {

double TimeLeft::at(double elapsed, std::size_t done, std::size_t total) {
    if (done == 0 || done > total) {
        return -1;
    }
    if (done != estimatedFor_) {
        estimatedFor_ = done;
        estimatedAt_ = elapsed;
        estimate_ = elapsed / static_cast<double>(done) * static_cast<double>(total - done);
    }
    return std::max(0.0, estimate_ - (elapsed - estimatedAt_));
}

} // namespace proclog
