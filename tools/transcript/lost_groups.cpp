/*
 * Sorts the tests that missed full score into groups that share a kind (level test or matrix cell)
 * and a reason, then words what each group covers. lostGroups goes through the tests once per kind
 * and keeps a list of member pointers beside each group. Only when every member is known does
 * coversOf turn those lists into text, side by side. The pointers refer to the caller's vector,
 * which is only read during the call.
 */
#include "transcript/lost_groups.h"

#include <map>

#include "common/plan.h"
#include "transcript/cell_words.h"

namespace proclog {

namespace {

bool isLevelTest(const GradedTest& test) {
    return test.kind == TestKind::LevelTest || test.kind == TestKind::PassCheck;
}

// The test's name without its side ("library: ").
std::string withoutSide(const std::string& name) {
    // A name without ": " comes back whole; otherwise the + 2 skips the colon and the space.
    const std::size_t colon = name.find(": ");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string cellsOfSide(const std::vector<const GradedTest*>& tests) {
    std::vector<std::pair<int, int>> places;
    places.reserve(tests.size());
    for (const GradedTest* test : tests) {
        places.emplace_back(test->currentLevel, test->messageLevel);
    }
    return cellsWords(places);
}

std::string coversOf(bool levelTests, const std::vector<const GradedTest*>& tests) {
    std::string text;
    for (const Side side : kSides) {
        std::vector<const GradedTest*> mine;
        for (const GradedTest* test : tests) {
            if (test->side == side) {
                mine.push_back(test);
            }
        }
        if (mine.empty()) {
            continue;
        }
        std::string part;
        // A side that lost the full number of delivered pairs gets one phrase instead of a long
        // list of cells.
        const bool everyDelivered = !levelTests && mine.size() == std::size_t(kDeliveredPairs) &&
                                    mine.front()->kind == TestKind::Delivered;
        if (everyDelivered) {
            part = "every message at or below the current level";
        } else if (levelTests) {
            for (const GradedTest* test : mine) {
                part += (part.empty() ? "" : "; ") + withoutSide(test->name);
            }
        } else {
            part = cellsOfSide(mine);
        }
        text += (text.empty() ? "" : " | ") + std::string(sideName(side)) + " side: " + part;
    }
    return text;
}

} // namespace

std::vector<LostGroup> lostGroups(const std::vector<GradedTest>& tests) {
    std::vector<LostGroup> groups;
    std::vector<std::vector<const GradedTest*>> members;
    // Holds positions rather than pointers, since growing groups may move its elements.
    std::map<std::pair<bool, std::string>, std::size_t> index;
    for (const bool levelTests : {true, false}) {
        for (const GradedTest& test : tests) {
            if (test.score == test.maxScore || isLevelTest(test) != levelTests) {
                continue;
            }
            // Without a reason the feedback serves as the key, so such tests still group by what
            // they were told.
            const std::string reason = test.reason.empty() ? test.feedback : test.reason;
            // emplace leaves an existing entry alone. A new one stores the position the group is
            // about to take, so the pushes to groups and members must follow at once and stay
            // paired.
            const auto [at, added] =
                index.emplace(std::make_pair(levelTests, reason), groups.size());
            if (added) {
                groups.push_back({levelTests, reason, 0, 0, "", test.record});
                members.emplace_back();
            }
            LostGroup& group = groups[at->second];
            ++group.count;
            group.pointsLost += test.maxScore - test.score;
            members[at->second].push_back(&test);
        }
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i].covers = coversOf(groups[i].levelTests, members[i]);
    }
    return groups;
}

} // namespace proclog
