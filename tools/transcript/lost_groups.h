// The points a student lost, grouped by why: tests lost the same way are one
// line with their count, the points and the tests they cover, so that a
// fault that costs every cell reads once.
#pragma once

#include <string>
#include <vector>

#include "transcript/graded_tests.h"

namespace proclog {

struct LostGroup {
    bool levelTests = false; // set and get tests, else matrix cells
    std::string reason;
    int count = 0;
    int pointsLost = 0;
    std::string covers; // "library side: level 0: messages 0, 1; ..."
    std::string record; // a record as the harness read it, when the reason is about one
};

// Level tests first, then cells, each in the order of their first test.
std::vector<LostGroup> lostGroups(const std::vector<GradedTest>& tests);

} // namespace proclog
