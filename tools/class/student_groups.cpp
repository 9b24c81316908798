/*
 * Finds students who share a key and puts the names of such a group into words. Groups hold
 * indices rather than names, so othersText can leave out one student and keep another of the same
 * name.
 */
#include "class/student_groups.h"

#include <algorithm>
#include <map>

#include "text/text_escape.h"

namespace proclog {

StudentGroups groupByKey(const std::vector<std::optional<std::string>>& keys) {
    std::map<std::string, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i]) {
            byKey[*keys[i]].push_back(i);
        }
    }
    StudentGroups groups;
    for (auto& [key, members] : byKey) {
        if (members.size() > 1) {
            groups.push_back(std::move(members));
        }
    }
    return groups;
}

std::string namesText(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 5;
    const std::size_t shownCount = std::min(names.size(), kShown);
    std::string text;
    for (std::size_t i = 0; i < shownCount; ++i) {
        if (i > 0) {
            // Eight names give five joined by commas, then " and 3 more"; with two to five the
            // last one shown gets " and " instead.
            text += i + 1 == shownCount && names.size() <= kShown ? " and " : ", ";
        }
        text += escaped(names[i], 40);
    }
    if (names.size() > kShown) {
        text += " and " + std::to_string(names.size() - kShown) + " more";
    }
    return text;
}

std::string othersText(const std::vector<std::string>& names, const std::vector<std::size_t>& group,
                       std::size_t self) {
    std::vector<std::string> others;
    for (const std::size_t member : group) {
        if (member != self) {
            others.push_back(names[member]);
        }
    }
    return namesText(others);
}

} // namespace proclog
