/*
 * Turns a parsed transcript and its recomputed sums into a ranked list of probable faults, each
 * with evidence worded for the student. likelyCauses first flattens the transcript into one view
 * per side, then runs a fixed table of rules over both views. Each rule looks for one pattern,
 * gathers what it sees per side in a PerSideFinding, and emit merges the two sides into a single
 * cause; sideContrast builds its cause directly. The rules' order matters, because notDelivered
 * reads the causes found before it and because the final sort by points is stable. The views hold
 * pointers into the transcript, so it must outlive the run; the causes returned own their text.
 */
#include "transcript/likely_causes.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <ostream>
#include <set>

#include "klog/record.h"
#include "text/text_escape.h"
#include "transcript/cell_words.h"
#include "transcript/record_faults.h"
#include "transcript/wait_status.h"

namespace proclog {

namespace {

// The most one delivered record can earn. A delivered message that never arrived loses all of it.
constexpr int kRecordPoints = 5;

// A record byte for byte, escaped for one line: it is at most one read long.
std::string recordShown(const std::string& record) {
    return escaped(record, kKernelLogReadLength);
}

// One cell of a side's matrix.
struct Cell {
    // The pass's current level; `message` is the level the logged message was given.
    int current = 0;
    int message = 0;
    // Whether this message ought to reach the log at this current level, not whether it did;
    // `outcome->found` tells that.
    bool delivered = false;
    // Borrowed from the transcript and never null once inputsOf has filled the cell. The helpers
    // below dereference it without a check.
    const PairSide* outcome = nullptr;
    bool ended() const { return outcome->waitStatus == 0; }
    // Asks for a normal end, so a message lost because its child was killed is not taken as
    // evidence about the level comparison; `children` reports those. leaked() needs no such test,
    // since a record that is in the log got there however the child ended.
    bool missing() const { return delivered && !outcome->found && ended(); }
    bool leaked() const { return !delivered && outcome->found; }
};

// One side's results laid flat across all passes. The checks are borrowed pointers into the
// transcript, valid only while it lives and its vectors are not changed.
struct SideView {
    Side side = kLibrary;
    std::vector<Cell> cells;
    std::vector<const LevelCheck*> levelTests;
    std::vector<std::pair<int, const LevelCheck*>> passChecks; // current level, check
    // Best sum less the recomputed sum; also 0 when no sum could be recomputed for this side.
    int pointsLost = 0;
};

struct Inputs {
    PerSide<SideView> sides;
};

std::string sideWords(Side side) {
    return side == kLibrary ? "library side" : "harness side (system calls)";
}

std::string pointsWords(int points) {
    return std::to_string(points) + (points == 1 ? " point" : " points");
}

// Hands the (current, message) places to the overload from cell_words.h. The call must stay
// qualified: inside this function the plain name finds this overload first and hides the other.
std::string cellsWords(const std::vector<Cell>& cells) {
    std::vector<std::pair<int, int>> places;
    places.reserve(cells.size());
    for (const Cell& cell : cells) {
        places.emplace_back(cell.current, cell.message);
    }
    return proclog::cellsWords(places);
}

// A suppressed message costs 1 if it was logged after all and 0 if not. A delivered one costs 5
// less its claimed score, so a claim of 3 loses 2, and 5 when no record was found. The clamp keeps
// the loss within 0 ... 5 even when the transcript claims a score outside that range.
int recordPointsLost(const Cell& cell) {
    if (!cell.delivered) {
        return cell.outcome->found ? 1 : 0;
    }
    return cell.outcome->found ? kRecordPoints - std::clamp(cell.outcome->claimedScore, 0, 5)
                               : kRecordPoints;
}

int pointsOf(const std::vector<Cell>& cells) {
    int points = 0;
    for (const Cell& cell : cells) {
        points += recordPointsLost(cell);
    }
    return points;
}

// Copies the cells that satisfy `keep`, in transcript order. The copies still point at the same
// outcomes, so they are cheap and depend on the transcript just as the originals do.
template <typename Keep> std::vector<Cell> cellsWhere(const SideView& view, Keep keep) {
    std::vector<Cell> kept;
    std::copy_if(view.cells.begin(), view.cells.end(), std::back_inserter(kept), keep);
    return kept;
}

// A finding on each side, merged into one cause when both sides show it.
struct PerSideFinding {
    // Runs parallel to `evidence`: entry i of one belongs to entry i of the other. `children` adds
    // one entry per wait status, so the same side can appear more than once.
    std::vector<Side> sides;
    std::vector<std::vector<std::string>> evidence; // per side in `sides`
    std::vector<std::string> examples;              // said once, after the evidence
    int points = 0;
};

// Points add up over the calls, while only the first non-empty example is kept, so a cause quotes
// one record even when both sides offer theirs.
void addFinding(PerSideFinding& finding, Side side, int points, std::vector<std::string> evidence,
                const std::string& example = "") {
    finding.sides.push_back(side);
    finding.points += points;
    finding.evidence.push_back(std::move(evidence));
    if (!example.empty() && finding.examples.empty()) {
        finding.examples.push_back(example);
    }
}

// For the common case of a single evidence line. The explicit vector makes the call reach the
// other overload rather than this one again.
void addFinding(PerSideFinding& finding, Side side, int points, const std::string& evidence) {
    addFinding(finding, side, points, std::vector<std::string>{evidence});
}

// Evidence both sides share word for word is said once.
void emit(const PerSideFinding& finding, CauseKey key, const std::string& cause,
          std::vector<LikelyCause>& out) {
    // A finding nobody added to gives no cause, so rules may call emit without first asking
    // whether they saw anything.
    if (finding.sides.empty()) {
        return;
    }
    LikelyCause result{key, cause, {}, finding.points};
    // When both sides say the same, for example "returned -1 in 8 calls", the loop below runs once
    // and writes "on both sides: ..."; the points are still the sum of the two. If a single number
    // differs, each side gets its own lines.
    const bool same = finding.sides.size() == 2 && finding.evidence[0] == finding.evidence[1];
    for (std::size_t i = 0; i < (same ? 1 : finding.sides.size()); ++i) {
        const std::string who = same ? "on both sides" : "on the " + sideWords(finding.sides[i]);
        for (const std::string& line : finding.evidence[i]) {
            result.evidence.push_back(who + ": " + line);
        }
    }
    for (const std::string& example : finding.examples) {
        result.evidence.push_back(example);
    }
    out.push_back(std::move(result));
}

// The message at the current level suppressed while those below it arrive:
// the comparison's boundary (`<` where `<=` is meant).
void levelBoundary(const Inputs& inputs, std::vector<LikelyCause>& out) {
    // Splits a side's delivered cells into the diagonal, where the message has the current level,
    // and those below it. The pattern holds when messages are missing on the diagonal and none is
    // missing below.
    PerSideFinding finding;
    for (const SideView& view : inputs.sides) {
        const auto diagonal =
            cellsWhere(view, [](const Cell& c) { return c.missing() && c.message == c.current; });
        const auto below =
            cellsWhere(view, [](const Cell& c) { return c.missing() && c.message < c.current; });
        const auto belowKept = cellsWhere(view, [](const Cell& c) {
            return c.delivered && c.message < c.current && c.outcome->found;
        });
        // One missing message on the diagonal could be a chance loss, so at least two are asked
        // for; a single one is left to notDelivered. Each missing cell costs 5, so a full diagonal
        // of 8 comes to 40 points on a side.
        if (diagonal.size() >= 2 && below.empty()) {
            const std::string where =
                diagonal.size() == std::size_t(kLevelCount)
                    ? std::string("at every current level 0 ... 7, the message logged at that "
                                  "same level")
                    : "at " + std::to_string(diagonal.size()) + " of the 8 current levels (" +
                          cellsWords(diagonal) + "), the message logged at that same level";
            // The clause about the messages below is added only when at least one of them was
            // really seen, since with nothing found below there is no contrast to report.
            addFinding(finding, view.side, pointsOf(diagonal),
                       where + " was not in the kernel log" +
                           (belowKept.empty() ? "" : ", while every message below it arrived"));
        }
    }
    emit(finding, CauseKey::LevelBoundary,
         "A message at the current level is suppressed: the level comparison leaves out its "
         "boundary (a message is kept when its level is at most the current level: \"<=\", "
         "not \"<\").",
         out);
}

// Messages above the current level reach the log: the comparison reversed,
// missing, or one level too generous.
void aboveLevelKept(const Inputs& inputs, std::vector<LikelyCause>& out) {
    // Keyed by kind because the two sides may show different patterns. Each kind then becomes its
    // own cause, and sides merge only when they agree.
    std::map<CauseKey, PerSideFinding> findings;
    for (const SideView& view : inputs.sides) {
        const auto leaked = cellsWhere(view, [](const Cell& c) { return c.leaked(); });
        if (leaked.empty()) {
            continue;
        }
        // Every message that should have been held back, the total the leaks are measured against.
        // In a full 8 by 8 matrix these are the 28 cells where the message is above the current
        // level.
        const auto suppressed = cellsWhere(view, [](const Cell& c) { return !c.delivered; });
        const auto below =
            cellsWhere(view, [](const Cell& c) { return c.missing() && c.message < c.current; });
        // `leaked` is not empty here, so this cannot be true merely for want of cells.
        const bool nextOnly = std::all_of(leaked.begin(), leaked.end(),
                                          [](const Cell& c) { return c.message == c.current + 1; });
        const std::string evidence =
            std::to_string(leaked.size()) + " of " + std::to_string(suppressed.size()) +
            " messages above the current level reached the log (" + cellsWords(leaked) + ")";
        // The tests below run from the strongest evidence down: messages missing below the level
        // mean a reversed comparison, leaks in all suppressed cells a missing one, and leaks only
        // one level up a boundary set too high. With 28 suppressed cells, 28 leaks give the second
        // and 7 leaks just above the diagonal the third. Anything else keeps this general kind.
        CauseKey kind = CauseKey::AboveLevelKept;
        if (!below.empty()) {
            kind = CauseKey::LevelComparisonReversed;
            // Both halves of the reversal are charged here: 1 point for each leak and 5 for each
            // message missing below. A missing message at the current level itself is not counted.
            addFinding(findings[kind], view.side, pointsOf(leaked) + pointsOf(below),
                       evidence + ", and " + std::to_string(below.size()) +
                           " messages below it did not (" + cellsWords(below) + ")");
            continue;
        }
        if (leaked.size() == suppressed.size()) {
            kind = CauseKey::LevelComparisonMissing;
        } else if (nextOnly) {
            kind = CauseKey::LevelBoundaryHigh;
        }
        addFinding(findings[kind], view.side, pointsOf(leaked), evidence);
    }
    static constexpr std::array<std::pair<CauseKey, const char*>, 4> kKinds = {{
        {CauseKey::LevelComparisonReversed,
         "The level comparison is reversed: messages above the current level are kept and those "
         "below it suppressed (a message is kept when its level is at most the current level)."},
        {CauseKey::LevelComparisonMissing,
         "Messages above the current level are kept: the level comparison is missing, every "
         "message reaches the log whatever the current level."},
        {CauseKey::LevelBoundaryHigh, "The message one level above the current level is kept: the "
                                      "comparison's boundary is one level too high."},
        {CauseKey::AboveLevelKept, "Some messages above the current level are kept: the level "
                                   "comparison lets them through."},
    }};
    // Indexing creates an empty finding for a kind no side showed, and emit drops it. The table's
    // order, not the map's, decides the order in which the causes are added.
    for (const auto& [key, cause] : kKinds) {
        emit(findings[key], key, cause, out);
    }
}

// Every record found of a message that should be delivered, with its faults.
template <typename Visit> void forEachRecord(const SideView& view, Visit visit) {
    // The faults are worked out anew for each visit and passed as a temporary, so a visitor must
    // copy what it wants to keep. Records from children that ended badly are visited too, because
    // only `found` is asked.
    for (const Cell& cell : view.cells) {
        if (cell.delivered && cell.outcome->found) {
            visit(cell, faultsOf(cell.outcome->record, cell.message, cell.outcome->message));
        }
    }
}

// Records the kernel wrote with a level tag or level name other than the
// message's own.
void recordLevel(const Inputs& inputs, std::vector<LikelyCause>& out) {
    // Tag and name are separate findings because they are separate faults: the right tag may come
    // with the wrong name, or the other way round.
    PerSideFinding tags;
    PerSideFinding names;
    for (const SideView& view : inputs.sides) {
        std::map<int, std::string> tagOf;
        std::map<int, std::string> nameOf;
        int tagPoints = 0;
        int namePoints = 0;
        forEachRecord(view, [&](const Cell& cell, const RecordFaults& faults) {
            // With fewer than two fields read there is no tag and name to compare, and a tag
            // inside the text belongs to recordLevelInText. Without this test one fault would be
            // told twice.
            if ((!faults.layoutProblem.empty() && faults.fieldsRead < 2) || faults.tagInText) {
                return; // the layout rule tells
            }
            // The message level indexes LevelNames just below, so a level outside the table has to
            // be turned away first.
            if (cell.message < kLowestLevel || cell.message > kHighestLevel) {
                return;
            }
            const ParsedFields fields = parseRecord(cell.outcome->record);
            const std::string wantTag = "<" + std::to_string(cell.message) + ">";
            const std::string wantName(LevelNames[std::size_t(cell.message)]);
            if (fields[0] != wantTag) {
                // emplace keeps the first wrong tag seen for a level, so the map counts levels
                // while tagPoints counts records. A level 6 message logged as "<4>" in the passes
                // at 6 and 7 is one level and 2 points.
                tagOf.emplace(cell.message, fields[0]);
                ++tagPoints;
            }
            if (faults.fieldsRead >= 2 && fields[1] != wantName) {
                nameOf.emplace(cell.message, fields[1]);
                ++namePoints;
            }
        });
        const auto listOf = [](const std::map<int, std::string>& written, bool tag) {
            std::string text;
            for (const auto& [level, value] : written) {
                // quoted is qualified because its argument is a std::string: a plain call would
                // also look in namespace std, which has a quoted of its own.
                text += (text.empty() ? "" : ", ") + proclog::quoted(value) + " for level " +
                        std::to_string(level) +
                        (tag ? "" : " (" + std::string(LevelNames[std::size_t(level)]) + ")");
            }
            return text;
        };
        if (!tagOf.empty()) {
            addFinding(tags, view.side, tagPoints,
                       "records of " + std::to_string(tagOf.size()) +
                           " message levels carry the level tag " + listOf(tagOf, true));
        }
        if (!nameOf.empty()) {
            addFinding(names, view.side, namePoints,
                       "records of " + std::to_string(nameOf.size()) +
                           " message levels carry the level name " + listOf(nameOf, false));
        }
    }
    emit(tags, CauseKey::RecordLevelTag,
         "The records carry the wrong kernel level: the tag \"<n>\" that opens a record must be "
         "the message's own level.",
         out);
    emit(names, CauseKey::RecordLevelName,
         "The records carry the wrong level name: the name must be the message level's own "
         "(PROC_OVERRIDE for 0 ... PROC_DEBUG for 7).",
         out);
}

// Records whose text opens with a level tag: the level written into the
// text ("<%d>" in the format) rather than handed to printk, which then
// gives the record its default level.
void recordLevelInText(const Inputs& inputs, std::vector<LikelyCause>& out) {
    // Counts the affected records on each side and charges their whole loss here, since
    // recordLevel and recordField both skip records with the tag in their text.
    PerSideFinding finding;
    for (const SideView& view : inputs.sides) {
        int count = 0;
        int points = 0;
        std::string example;
        forEachRecord(view, [&](const Cell& cell, const RecordFaults& faults) {
            if (!faults.tagInText) {
                return;
            }
            ++count;
            points += recordPointsLost(cell);
            if (example.empty()) {
                example = "a record as the harness read it: " + recordShown(cell.outcome->record) +
                          " (the harness cuts the log at every \"<\", so what came before this "
                          "tag, the kernel's own tag and timestamp, is cut off)";
            }
        });
        if (count > 0) {
            addFinding(finding, view.side, points,
                       {std::to_string(count) + (count == 1 ? " record opens" : " records open") +
                        " with a level tag and the level name, with no timestamp between"},
                       example);
        }
    }
    emit(finding, CauseKey::RecordLevelInText,
         "The level tag is written into the record's text: printk takes a record's level only "
         "from a KERN_ prefix (KERN_INFO, ...: \"\\001\" and the digit), so a \"<%d>\" in the "
         "format is plain text and the record keeps printk's default level. Hand printk the "
         "level as its KERN_ prefix: printk(KERN_INFO \"...\") for one level, or a table of "
         "KERN_EMERG ... KERN_DEBUG indexed by the level, as printk(\"%s%s\", prefix, line).",
         out);
}

// A field of the record other than its level, or the layout around them.
void recordField(const Inputs& inputs, std::vector<LikelyCause>& out) {
    // Groups records by the wording of their fault, so a mistake repeated in 36 records becomes
    // one evidence line with a count. A record with several faults is counted under each of them.
    PerSideFinding finding;
    for (const SideView& view : inputs.sides) {
        std::map<std::string, std::pair<int, std::string>> byFault; // fault -> count, a record
        int points = 0;
        forEachRecord(view, [&](const Cell& cell, const RecordFaults& faults) {
            std::vector<std::string> kept;
            if (faults.tagInText) {
                return; // its own rule tells
            }
            if (!faults.layoutProblem.empty()) {
                // faultsText words everything the struct holds. Clearing the wrong fields in a
                // copy leaves the layout problem alone, and the fields are then added one by one
                // below.
                RecordFaults layoutOnly = faults;
                layoutOnly.wrongFields.clear();
                kept.push_back(faultsText(layoutOnly));
            }
            for (const std::string& wrong : faults.wrongFields) {
                // Level faults belong to recordLevel. The match is on the opening words of the
                // fault text, so these prefixes must stay in step with the wording that
                // record_faults produces.
                if (!wrong.starts_with("level tag") && !wrong.starts_with("level name")) {
                    // The text differs record by record: its field is the fault.
                    kept.push_back(wrong.starts_with("text ") ? "the text is not the message"
                                                              : wrong);
                }
            }
            for (const std::string& fault : kept) {
                auto& [count, record] = byFault[fault];
                // The count starts at 0 when the map creates the entry, so the record stored is
                // the first one that showed this fault.
                if (count++ == 0) {
                    record = cell.outcome->record;
                }
            }
            // Charged once per record, however many faults it has: two faults in a record that
            // lost 2 points add 1 to two counts but only 2 points. A level fault in the same
            // record is charged by recordLevel as well, so points of different causes can overlap.
            points += kept.empty() ? 0 : recordPointsLost(cell);
        });
        if (byFault.empty()) {
            continue;
        }
        std::vector<std::string> evidence;
        std::string example;
        for (const auto& [fault, seen] : byFault) {
            evidence.push_back(fault + " (" + std::to_string(seen.first) +
                               (seen.first == 1 ? " record)" : " records)"));
            // The map is sorted by fault text, so the example belongs to the first fault listed.
            if (example.empty()) {
                example = "a record as the harness read it: " + recordShown(seen.second);
            }
        }
        addFinding(finding, view.side, points, evidence, example);
    }
    emit(finding, CauseKey::RecordField,
         "A field of the record is wrong: the kernel must write \"<level>[time] NAME [process, "
         "pid]: text\".",
         out);
}

// Only a set can be out of range; a get is never counted here, whatever its level field holds.
bool outOfRange(const LevelCheck& check) {
    return !check.isGet && (check.level < kLowestLevel || check.level > kHighestLevel);
}

// Level tests that should be refused and were not, or a level set or got
// wrongly in a pass.
void levelCalls(const Inputs& inputs, std::vector<LikelyCause>& out) {
    // Sorts wrong answers into three faults: a bad level accepted, a caller without the right
    // accepted, and a wrong answer to a call that should have worked. Each wrong call costs 1
    // point.
    PerSideFinding range;
    PerSideFinding permission;
    PerSideFinding passes;
    for (const SideView& view : inputs.sides) {
        std::map<std::string, int> rangeSeen;
        std::map<std::string, int> permissionSeen;
        // Sets of 0 ... 7 as the superuser and gets, wherever they ran.
        std::vector<std::pair<int, const LevelCheck*>> levelSets = view.passChecks;
        for (const LevelCheck* check : view.levelTests) {
            const std::int32_t returned = check->returned[view.side];
            if (returned == check->expected) {
                continue;
            }
            // An expected answer other than -1 means the call should have succeeded, so its
            // failure says nothing about refusals. The expected value takes the place of the
            // current level in the pair, which is read only to list gets.
            if (check->expected != -1) {
                levelSets.emplace_back(check->expected, check);
                continue;
            }
            const std::string words = "set " + std::to_string(check->level) + " gave " +
                                      std::to_string(returned) + " (should be refused, -1)";
            // The range is tested before the caller, so a set of 9 by an ordinary user that was
            // accepted counts as a range fault only and is not told twice.
            if (outOfRange(*check)) {
                ++rangeSeen[words];
            } else if (!check->isGet && !check->asSuperuser) {
                ++permissionSeen[words + " as user 1000"];
            }
        }
        // Joins the distinct answers into one line and totals the calls behind them. One answer
        // seen three times and another seen once give two phrases, the first with "(3 times)", and
        // a count of 4.
        const auto join = [](const std::map<std::string, int>& seen) {
            std::string text;
            int count = 0;
            for (const auto& [words, times] : seen) {
                text += (text.empty() ? "" : "; ") + words +
                        (times > 1 ? " (" + std::to_string(times) + " times)" : "");
                count += times;
            }
            return std::make_pair(text, count);
        };
        if (const auto [text, count] = join(rangeSeen); count > 0) {
            addFinding(range, view.side, count, text);
        }
        if (const auto [text, count] = join(permissionSeen); count > 0) {
            addFinding(permission, view.side, count, text);
        }
        // By the value given: set 0 ... 7 and get at every level answering
        // -1 is one finding.
        std::map<std::int32_t, std::pair<std::vector<int>, std::set<int>>> byValue;
        int count = 0;
        for (const auto& [current, check] : levelSets) {
            const std::int32_t returned = check->returned[view.side];
            if (returned != check->expected) {
                auto& [sets, gets] = byValue[returned];
                if (check->isGet) {
                    gets.insert(current);
                } else if (std::find(sets.begin(), sets.end(), check->level) == sets.end()) {
                    sets.push_back(check->level);
                }
                ++count;
            }
        }
        std::string text;
        for (const auto& [value, calls] : byValue) {
            const auto list = [](const auto& levels) {
                std::string words;
                for (const int level : levels) {
                    words += (words.empty() ? "" : ", ") + std::to_string(level);
                }
                return words;
            };
            // Gives text such as "gave -1 to set 0, 1, 2 and get at level 0, 1"; a half with no
            // calls is left out along with the "and".
            text += (text.empty() ? "" : "; ") + std::string("gave ") + std::to_string(value) +
                    " to " + (calls.first.empty() ? "" : "set " + list(calls.first)) +
                    (!calls.first.empty() && !calls.second.empty() ? " and " : "") +
                    (calls.second.empty() ? "" : "get at level " + list(calls.second));
        }
        if (count > 0) {
            addFinding(passes, view.side, count, text + " (" + std::to_string(count) + " calls)");
        }
    }
    emit(range, CauseKey::OutOfRangeAccepted,
         "Levels outside 0 ... 7 are accepted: setting such a level must be refused (-EINVAL).",
         out);
    emit(permission, CauseKey::NonSuperuserSet,
         "A caller that is not the superuser may set the level: that must be refused (-EPERM).",
         out);
    emit(passes, CauseKey::SetGetWrong,
         "Setting or getting a level between 0 and 7 as the superuser gives the wrong answer.",
         out);
}

// Messages at or below the current level that never arrived, beyond the
// pattern of the boundary.
void notDelivered(const Inputs& inputs, const std::vector<LikelyCause>& found,
                  std::vector<LikelyCause>& out) {
    // Looks through the causes added so far, which is why this rule must run after levelBoundary
    // and aboveLevelKept. In likelyCauses `found` and `out` are the same vector, so the look-ups
    // are done before emit adds to it.
    const auto has = [&](CauseKey key) {
        return std::any_of(found.begin(), found.end(),
                           [&](const LikelyCause& cause) { return cause.key == key; });
    };
    const bool boundary = has(CauseKey::LevelBoundary);
    const bool reversed = has(CauseKey::LevelComparisonReversed);
    PerSideFinding finding;
    for (const SideView& view : inputs.sides) {
        // Leaves out the cells an earlier cause already explains: the diagonal for a boundary
        // fault, those below it for a reversed comparison. What remains has no pattern of its own,
        // and the same loss is not charged twice.
        const auto missing = cellsWhere(view, [&](const Cell& c) {
            return c.missing() && !(boundary && c.message == c.current) &&
                   !(reversed && c.message < c.current);
        });
        if (missing.empty()) {
            continue;
        }
        const auto all = cellsWhere(view, [](const Cell& c) { return c.delivered; });
        addFinding(finding, view.side, pointsOf(missing),
                   missing.size() == all.size()
                       ? "none of the " + std::to_string(all.size()) +
                             " messages at or below the current level was in the kernel log"
                       : std::to_string(missing.size()) + " of " + std::to_string(all.size()) +
                             " messages at or below the current level were not in the kernel "
                             "log (" +
                             cellsWords(missing) + ")");
    }
    emit(finding, CauseKey::NotDelivered,
         "Messages that should be kept never reach the kernel log.", out);
}

// The log call answered a value other than the message's level.
void logReturn(const Inputs& inputs, std::vector<LikelyCause>& out) {
    PerSideFinding finding;
    for (const SideView& view : inputs.sides) {
        std::map<std::int32_t, std::vector<Cell>> byValue;
        for (const Cell& cell : view.cells) {
            // Only messages that should be delivered are judged, and only in children that ended
            // normally, since a killed child gives no answer to compare. Each wrong answer costs 1
            // point, apart from what the record itself loses.
            if (cell.delivered && cell.ended() && cell.outcome->returned != cell.message) {
                byValue[cell.outcome->returned].push_back(cell);
            }
        }
        int points = 0;
        std::string evidence;
        for (const auto& [value, cells] : byValue) {
            points += static_cast<int>(cells.size());
            evidence += (evidence.empty() ? "" : "; ") + std::string("returned ") +
                        std::to_string(value) + " in " + std::to_string(cells.size()) +
                        (cells.size() == 1 ? " call" : " calls") + " (" + cellsWords(cells) + ")";
        }
        if (points > 0) {
            addFinding(finding, view.side, points, evidence);
        }
    }
    emit(finding, CauseKey::LogReturnWrong,
         "The log call returns something other than the message's level.", out);
}

// Children that did not end normally. SIGKILL on a call or two is the
// harness's own: it kills a call that has not returned within its limit.
void children(const Inputs& inputs, std::vector<LikelyCause>& out) {
    // Separates a call that hung from calls that crash, because the student has to look for
    // different things.
    PerSideFinding hung;
    PerSideFinding killed;
    for (const SideView& view : inputs.sides) {
        // Keyed by the raw wait status, so each way of ending gets its own evidence line with the
        // cells where it happened.
        std::map<std::int32_t, std::vector<Cell>> byStatus;
        for (const Cell& cell : view.cells) {
            if (!cell.ended()) {
                byStatus[cell.outcome->waitStatus].push_back(cell);
            }
        }
        std::map<std::int32_t, int> levelCalls;
        for (const LevelCheck* check : view.levelTests) {
            // A level check holds a wait status for the harness side only, so the library side
            // adds no set or get calls here.
            if (view.side == kHarness && check->harnessWaitStatus != 0) {
                ++levelCalls[check->harnessWaitStatus];
            }
        }
        for (const auto& [current, check] : view.passChecks) {
            if (view.side == kHarness && check->harnessWaitStatus != 0) {
                ++levelCalls[check->harnessWaitStatus];
            }
        }
        for (const auto& [status, cells] : byStatus) {
            int points = 0;
            for (const Cell& cell : cells) {
                // A delivered message loses the point for its return value as well as what its
                // record lost. A child killed before anything was logged therefore costs 1 + 5 =
                // 6, while a suppressed message that stayed out of the log costs 0.
                points += cell.delivered ? 1 + recordPointsLost(cell) : recordPointsLost(cell);
            }
            const std::string where =
                cells.size() == std::size_t(kLevelCount * kLevelCount)
                    ? std::string("every log call of the delivery tests")
                    : (cells.size() == 1 ? "the log call at " : "log calls at ") +
                          cellsWords(cells);
            // Raw status 9 is death by SIGKILL without a core dump. Up to two such log calls on a
            // side are read as the harness ending a hung call; three or more are taken as calls
            // that kill their process.
            const bool fewKills = status == 9 && cells.size() <= 2;
            addFinding(fewKills ? hung : killed, view.side, points,
                       waitStatusWords(status) + " in " + std::to_string(cells.size()) +
                           (cells.size() == 1 ? " child: " : " children: ") + where);
        }
        for (const auto& [status, count] : levelCalls) {
            addFinding(killed, view.side, count,
                       waitStatusWords(status) + " in " + std::to_string(count) +
                           (count == 1 ? " set or get call" : " set or get calls"));
        }
    }
    emit(hung, CauseKey::NeverReturns,
         "A call never returns: the harness killed it after its wait limit (a child killed by "
         "SIGKILL that nothing else kills).",
         out);
    emit(killed, CauseKey::ChildrenKilled,
         "Calls crash or kill the process that makes them: its children did not end normally.",
         out);
}

// Every call on both sides refused, and no message logged: the calls most
// likely do not exist in the kernel (ENOSYS), which the transcript cannot
// show; the VM's probe can.
void noCallReached(const Inputs& inputs, std::vector<LikelyCause>& out) {
    PerSideFinding finding;
    for (const SideView& view : inputs.sides) {
        const auto refused = [&](const LevelCheck* check) {
            return check->returned[view.side] == -1;
        };
        // all_of is true for an empty range, so a transcript without cells has to be ruled out
        // first. Suppressed messages are passed over, as their absence from the log is right in
        // any case.
        const bool logsRefused =
            !view.cells.empty() &&
            std::all_of(view.cells.begin(), view.cells.end(), [](const Cell& c) {
                return !c.delivered ||
                       (c.ended() && !c.outcome->found && c.outcome->returned == -1);
            });
        const bool levelCallsRefused =
            std::all_of(view.levelTests.begin(), view.levelTests.end(), refused) &&
            std::all_of(view.passChecks.begin(), view.passChecks.end(),
                        [&](const auto& c) { return refused(c.second); });
        if (!logsRefused || !levelCallsRefused || view.pointsLost == 0) {
            // Leaves the whole rule, not just this side: a finding already made for the other side
            // is dropped because emit is never reached. A side that lost nothing also rules the
            // cause out.
            return; // both sides, or it is not the table
        }
        // The wording holds no counts, so the two sides match word for word and emit merges them
        // into one line.
        addFinding(finding, view.side, view.pointsLost,
                   "every log call returned -1 and no message reached the log; every set and get "
                   "returned -1");
    }
    emit(finding, CauseKey::SyscallTableMissing,
         "No proc-log call reaches your kernel's code: every call fails on both sides, the way "
         "a call the kernel does not have fails (ENOSYS). Check that your patch adds the three "
         "calls to "
         "arch/x86/entry/syscalls/syscall_64.tbl and that the kernel you ran is the one built "
         "with it. The causes below follow from this one.",
         out);
}

// One side right and the other wrong places the fault.
void sideContrast(const Inputs& inputs, std::vector<LikelyCause>& out) {
    const SideView& library = inputs.sides[kLibrary];
    const SideView& harness = inputs.sides[kHarness];
    // Goes on only when exactly one side lost points. With both right or both wrong there is no
    // contrast to place the fault by.
    if ((library.pointsLost == 0) == (harness.pointsLost == 0)) {
        return;
    }
    const bool libraryWrong = library.pointsLost > 0;
    const SideView& wrong = libraryWrong ? library : harness;
    // Children killed on one side only (a call that hung once) place nothing.
    const bool lostOtherwise =
        std::any_of(wrong.cells.begin(), wrong.cells.end(),
                    [](const Cell& c) { return c.ended() && recordPointsLost(c) > 0; }) ||
        std::any_of(wrong.cells.begin(), wrong.cells.end(),
                    [](const Cell& c) {
                        return c.ended() && c.delivered && c.outcome->returned != c.message;
                    }) ||
        std::any_of(wrong.levelTests.begin(), wrong.levelTests.end(),
                    [&](const LevelCheck* c) { return c->returned[wrong.side] != c->expected; }) ||
        std::any_of(wrong.passChecks.begin(), wrong.passChecks.end(), [&](const auto& c) {
            return c.second->returned[wrong.side] != c.second->expected;
        });
    if (!lostOtherwise) {
        return;
    }
    LikelyCause cause;
    // Charges the side's whole loss, since the cause places everything that went wrong there. The
    // rules for single faults charge the same points again in their own causes.
    cause.pointsLost = wrong.pointsLost;
    if (libraryWrong) {
        cause.key = CauseKey::LibrarySideOnly;
        cause.cause = "The library side is wrong while the system-call side is right: the fault is "
                      "in your libproclog.so, not in the kernel.";
    } else {
        cause.key = CauseKey::SystemCallSideOnly;
        cause.cause = "The system-call side is wrong while the library side is right: the fault "
                      "is in your libconnector.so (its call numbers, requests or decoding) or in "
                      "how your kernel treats a call that does not come from the library.";
    }
    // Best sum less points lost gives back each side's sum, so the student sees the contrast as
    // two marks.
    cause.evidence.push_back("library side " + std::to_string(kBestSum - library.pointsLost) + "/" +
                             std::to_string(kBestSum) + ", harness side " +
                             std::to_string(kBestSum - harness.pointsLost) + "/" +
                             std::to_string(kBestSum));
    out.push_back(std::move(cause));
}

using Rule =
    std::function<void(const Inputs&, const std::vector<LikelyCause>&, std::vector<LikelyCause>&)>;

// Fits a rule that needs no earlier causes to the common signature by dropping that argument.
// notDelivered does read them and goes into the table as it is.
template <typename F> Rule plain(F rule) {
    return [rule](const Inputs& in, const std::vector<LikelyCause>&,
                  std::vector<LikelyCause>& out) { rule(in, out); };
}

// The rules, in the order that breaks ties of points: the ones that place
// the fault first.
const std::vector<Rule>& rules() {
    // Built once, on the first call. Moving notDelivered ahead of levelBoundary or aboveLevelKept
    // would make it report losses that those rules explain.
    static const std::vector<Rule> table = {
        plain(noCallReached),  plain(sideContrast), plain(children),    plain(levelBoundary),
        plain(aboveLevelKept), notDelivered,        plain(recordLevel), plain(recordLevelInText),
        plain(recordField),    plain(levelCalls),   plain(logReturn),
    };
    return table;
}

// Builds both views from one walk per side over the passes and level tests. The loops bind by
// reference on purpose: the views store addresses, and a copy made by the loop would leave them
// dangling.
Inputs inputsOf(const Transcript& transcript, const CheckResult& result) {
    Inputs inputs;
    for (const Side side : kSides) {
        SideView& view = inputs.sides[side];
        view.side = side;
        for (const Pass& pass : transcript.passes) {
            for (const Pair& pair : pass.pairs) {
                view.cells.push_back({pass.current, pair.level, pair.delivered, &pair.sides[side]});
            }
            for (const LevelCheck& check : pass.checks) {
                view.passChecks.emplace_back(pass.current, &check);
            }
        }
        for (const LevelCheck& check : transcript.levelTests) {
            view.levelTests.push_back(&check);
        }
        // A side without a recomputed sum counts as having lost nothing. That keeps noCallReached
        // from firing and makes sideContrast treat the side as the right one.
        view.pointsLost = result.recomputed[side] ? kBestSum - result.recomputed[side]->sum : 0;
    }
    return inputs;
}

} // namespace

// Runs the rules in order and then ranks the causes by points lost. `result` supplies only the
// recomputed sums; the patterns themselves come from the transcript.
std::vector<LikelyCause> likelyCauses(const Transcript& transcript, const CheckResult& result) {
    const Inputs inputs = inputsOf(transcript, result);
    std::vector<LikelyCause> causes;
    for (const Rule& rule : rules()) {
        // The same vector is both the causes found so far and the place for new ones, so a rule
        // must finish reading the first before it adds to the second.
        rule(inputs, causes, causes);
    }
    // The sort has to be stable: causes with equal points keep the table's order, which puts the
    // rules that place the fault first.
    std::stable_sort(causes.begin(), causes.end(), [](const LikelyCause& a, const LikelyCause& b) {
        return a.pointsLost > b.pointsLost;
    });
    const int lost = inputs.sides[kLibrary].pointsLost + inputs.sides[kHarness].pointsLost;
    // The fallback appears only when points were lost and no rule spoke, so a student who lost
    // marks is never told that nothing was found.
    if (causes.empty() && lost > 0) {
        causes.push_back({CauseKey::Unrecognised,
                          "Points were lost in a way these rules do not recognise: see every "
                          "point lost below.",
                          {pointsWords(lost) + " lost over both sides"},
                          lost});
    }
    return causes;
}

// Numbers the causes from 1 in the order given and puts each one's evidence under it as indented
// dashes. A cause with no points to its name is listed without the "lost" note.
std::vector<std::string> causeLines(const std::vector<LikelyCause>& causes) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < causes.size(); ++i) {
        const LikelyCause& cause = causes[i];
        lines.push_back(
            std::to_string(i + 1) + ". " + cause.cause +
            (cause.pointsLost > 0 ? " (" + pointsWords(cause.pointsLost) + " lost)" : ""));
        for (const std::string& evidence : cause.evidence) {
            lines.push_back("   - " + evidence);
        }
    }
    return lines;
}

// Writes the heading even when there are no causes, followed then by the caller's `none` sentence.
// The blank line at the end sets the section off from whatever is written next.
void writeCausesText(const std::vector<LikelyCause>& causes, std::ostream& out,
                     const std::string& none) {
    out << "Likely causes (most likely first, each with what points to it)\n";
    if (causes.empty()) {
        out << "  " << none << "\n";
    }
    for (const std::string& line : causeLines(causes)) {
        out << "  " << line << "\n";
    }
    out << "\n";
}

} // namespace proclog
