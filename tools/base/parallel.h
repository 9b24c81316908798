// Spreading a loop over threads.
#pragma once

#include <cstddef>
#include <functional>

namespace proclog {

// Calls `work(i)` for i in [0, count) over `workers` threads; `progress(done, total)` is
// called from the calling thread now and then.
void forEachParallel(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& work,
                     const std::function<void(std::size_t, std::size_t)>& progress = nullptr);

} // namespace proclog
