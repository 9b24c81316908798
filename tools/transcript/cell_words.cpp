/*
 * Groups (current, message) cells by current level and puts them into one phrase, trying the
 * whole-matrix and diagonal patterns before it lists rows. The map puts the rows in level order,
 * while the messages inside a row keep the caller's order.
 */
#include "transcript/cell_words.h"

#include <algorithm>
#include <map>

#include "common/plan.h"

namespace proclog {

namespace {

constexpr std::size_t kRowsNamed = 8;

} // namespace

std::string cellsWords(const std::vector<std::pair<int, int>>& cells) {
    std::map<int, std::vector<int>> byRow;
    for (const auto& [current, message] : cells) {
        byRow[current].push_back(message);
    }
    // Only the number is compared, so the cells must be distinct: 64 of them are taken as the
    // whole 8 by 8 matrix.
    if (cells.size() == std::size_t(kLevelCount * kLevelCount)) {
        return "every cell";
    }
    const bool diagonal = byRow.size() == std::size_t(kLevelCount) &&
                          std::all_of(byRow.begin(), byRow.end(), [](const auto& row) {
                              return row.second.size() == 1 && row.second.front() == row.first;
                          });
    if (diagonal) {
        return "the message at the current level, at every level 0 ... 7";
    }
    std::string text;
    std::size_t rows = 0;
    for (const auto& [current, messages] : byRow) {
        // Eight rows are named; a ninth ends the text with "; and more".
        if (rows++ == kRowsNamed) {
            return text + "; and more";
        }
        text += (text.empty() ? "" : "; ") + std::string("level ") + std::to_string(current);
        if (messages.size() == std::size_t(kLevelCount)) {
            text += ": all messages";
            continue;
        }
        text += messages.size() == 1 ? ": message " : ": messages ";
        for (std::size_t i = 0; i < messages.size(); ++i) {
            text += (i == 0 ? "" : ", ") + std::to_string(messages[i]);
        }
    }
    return text;
}

} // namespace proclog
