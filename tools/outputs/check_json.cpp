/*
 * Turns a parsed transcript and its check result into one nlohmann::json tree. checkJson builds
 * the document, with small helpers for a tally, a level check and one side of a pair, and files
 * the results of the two sides under the names in kSideKeys. Transcript text enters the tree
 * unescaped and unchecked, so the tree should be serialised through dumpJson, which copes with
 * bytes that are not UTF-8.
 */
#include "outputs/check_json.h"

namespace proclog {

namespace {

using nlohmann::json;

// Indexed by the numeric value of Side, so the order must match it. levelCheckJson also spells out
// "harness", and the two must stay equal.
constexpr const char* kSideKeys[2] = {"library", "harness"};

json tallyJson(const std::optional<Tally>& tally) {
    if (!tally) {
        // Null keeps the key in the document, so a reader can tell an absent tally from a sum of
        // 0.
        return nullptr;
    }
    return {{"sum", tally->sum}, {"count", tally->count}};
}

json levelCheckJson(const LevelCheck& check) {
    json entry = {{"operation", check.isGet ? "get" : "set"},
                  {"level", check.level},
                  {"expected", check.expected},
                  {"line", check.line}};
    if (!check.isGet) {
        entry["asSuperuser"] = check.asSuperuser;
    }
    for (const Side side : kSides) {
        entry[kSideKeys[static_cast<std::size_t>(side)]] = {
            {"returned", check.returned[side]}, {"pass", check.returned[side] == check.expected}};
    }
    // Must come after the loop, which assigns a side's whole object and would wipe a waitStatus
    // set earlier.
    entry["harness"]["waitStatus"] = check.harnessWaitStatus;
    return entry;
}

json cellJson(const Pair& pair, Side side) {
    const PairSide& outcome = pair.sides[side];
    json cell = {{"messageLevel", pair.level},
                 {"delivered", pair.delivered},
                 {"waitStatus", outcome.waitStatus}};
    // A suppressed message has no returned value, trials or score to report, so those keys are
    // left out rather than filled with defaults.
    if (!pair.delivered) {
        cell["leaked"] = outcome.found;
    } else {
        cell["returned"] = outcome.returned;
        cell["returnedRight"] = outcome.returned == pair.level;
        cell["found"] = outcome.found;
        cell["trials"] = outcome.trials;
        if (outcome.found) {
            cell["score"] = outcome.claimedScore;
            const ScoreRange range = scoreRangeOf(outcome.record, pair.level, outcome.message);
            // Two plain integers make a JSON array, so a range from 3 to 5 is written as [3, 5].
            cell["scoreRange"] = {range.low, range.high};
        } else {
            cell["score"] = 0;
        }
    }
    if (outcome.found) {
        cell["record"] = outcome.record;
        cell["recordLine"] = outcome.recordLine;
    }
    return cell;
}

} // namespace

json checkJson(const Transcript& transcript, const CheckResult& result) {
    json document;
    document["consistent"] = result.consistent();
    document["header"] = {{"kbuild", transcript.kbuild}, {"ksum", transcript.ksum}};
    for (const Side side : kSides) {
        document["tallies"][kSideKeys[static_cast<std::size_t>(side)]] = {
            {"claimed", tallyJson(transcript.claimed[side])},
            {"recomputed", tallyJson(result.recomputed[side])}};
    }
    // An explicit array makes an empty list come out as [] instead of the member being missing.
    document["levelTests"] = json::array();
    for (const LevelCheck& check : transcript.levelTests) {
        document["levelTests"].push_back(levelCheckJson(check));
    }
    // matrix[side][current][message level]
    for (const Side side : kSides) {
        json rows = json::array();
        for (const Pass& pass : transcript.passes) {
            json row = {{"currentLevel", pass.current},
                        {"levelChecks", json::array()},
                        {"cells", json::array()}};
            for (const LevelCheck& check : pass.checks) {
                row["levelChecks"].push_back(levelCheckJson(check));
            }
            for (const Pair& pair : pass.pairs) {
                row["cells"].push_back(cellJson(pair, side));
            }
            rows.push_back(std::move(row));
        }
        document["matrix"][kSideKeys[static_cast<std::size_t>(side)]] = std::move(rows);
    }
    document["abnormalChildren"] = result.abnormalChildren;
    document["causes"] = causesJson(likelyCauses(transcript, result));
    document["problems"] = json::array();
    for (const Problem& problem : result.problems) {
        document["problems"].push_back({{"line", problem.line}, {"reason", problem.reason}});
    }
    return document;
}

nlohmann::json causesJson(const std::vector<LikelyCause>& causes) {
    nlohmann::json list = nlohmann::json::array();
    for (const LikelyCause& cause : causes) {
        list.push_back({{"key", causeKeyName(cause.key)},
                        {"cause", cause.cause},
                        {"evidence", cause.evidence},
                        {"pointsLost", cause.pointsLost}});
    }
    return list;
}

std::string dumpJson(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

} // namespace proclog
