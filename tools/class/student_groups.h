// Students grouped by something they share, and the others of a group named
// in the one wording and escaping that every signal comparing students uses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace proclog {

// Indices into a class's list of students; each group holds two or more.
using StudentGroups = std::vector<std::vector<std::size_t>>;

// The groups of students whose key is the same; a student without a key is
// in none. Groups are ordered by key, their members by index.
StudentGroups groupByKey(const std::vector<std::optional<std::string>>& keys);

// "anna", "anna and bert", "anna, bert and carl", at most five names and
// then "and 3 more"; each name escaped for one line and cut at 40 bytes.
std::string namesText(const std::vector<std::string>& names);

// namesText of the members of `group` other than `self`.
std::string othersText(const std::vector<std::string>& names, const std::vector<std::size_t>& group,
                       std::size_t self);

} // namespace proclog
