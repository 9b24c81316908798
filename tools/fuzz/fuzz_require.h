// A property a fuzz target holds of what the code gave back: one that
// fails stops the run as a crash, which libFuzzer keeps with its input.
#pragma once

#include <cstdlib>

namespace proclog {

inline void fuzzRequire(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace proclog
