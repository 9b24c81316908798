// Matrix cells in words, by row: "level 3: messages 3, 4; level 5: all
// messages", with the patterns a student knows named as such.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace proclog {

// Cells as (current level, message level), in any order.
std::string cellsWords(const std::vector<std::pair<int, int>>& cells);

} // namespace proclog
