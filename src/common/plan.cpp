#include "common/plan.h"

#include <algorithm>
#include <cmath>

namespace proclog {

int scoreFrom(int exactFields, int containedEntries) {
    double sum = 0.0; // halves add exactly, so the ceiling is never off by one
    for (int i = 0; i < containedEntries; ++i) {
        sum += 0.5;
    }
    return std::max(exactFields, static_cast<int>(std::ceil(sum)));
}

std::string levelTag(std::int32_t level) {
    return "<" + std::to_string(level) + ">";
}

ExpectedFields expectedFieldsFor(std::int32_t level, std::int32_t childPid,
                                 const std::string& message) {
    ExpectedFields fields;
    fields[kLevelTagField] = levelTag(level);
    // The plan logs only levels in range; the clamp keeps any other caller in the table.
    fields[kLevelNameField] =
        LevelNames[static_cast<std::size_t>(std::clamp(level, kLowestLevel, kHighestLevel))];
    fields[kProcessNameField] = kProcessName;
    fields[kProcessIdField] = std::to_string(childPid);
    fields[kMessageField] = message;
    return fields;
}

} // namespace proclog
