/*
 * Checks the outcomes a transcript claims against what was measured on the kernel, and lists those
 * the measurement rules out. predictRun sends a SideWalk over the transcript once for each side;
 * its index must advance just as that side's result list is laid out, level tests first, then each
 * pass with its checks and its pairs. Entries that hang on chance are flagged, and impossible ones
 * count as zero when the side's worth is added up. An incomplete measurement or a structure error
 * leaves the prediction undecided.
 */
#include "vm/kernel_prediction.h"

#include <algorithm>

namespace proclog {

namespace {

std::string points(std::int32_t value) {
    return std::to_string(value) + (value == 1 ? " point" : " points");
}

// Two kinds of absence: a null pointer for a level outside the measured range, and a pointer to an
// empty optional for a level in range without a pattern. Callers must test both. The pointer leads
// into the measurement, which has to outlive it.
const std::optional<DeliveryPattern>* patternAt(const KernelMeasurement& measurement,
                                                std::int32_t current) {
    if (current < 0 || current >= kMeasuredLevels) {
        return nullptr;
    }
    return &measurement.deliveryAt[static_cast<std::size_t>(current)];
}

// The pattern measured after the refusal case `check` asks for, or null
// for a set the probe does not try.
const std::optional<DeliveryPattern>* afterRefusal(const KernelMeasurement& measurement,
                                                   const LevelCheck& check) {
    // For an ordinary user only the set to kHighestLevel has a measured pattern; for the superuser
    // only the levels just outside the range, one above and one below, have one.
    if (!check.asSuperuser) {
        return check.level == kHighestLevel ? &measurement.afterUserSet : nullptr;
    }
    if (check.level == kHighestLevel + 1) {
        return &measurement.afterSetAbove;
    }
    if (check.level == kLowestLevel - 1) {
        return &measurement.afterSetBelow;
    }
    return nullptr;
}

// Whether the kernel measurably took the set `check` tries: a message
// level whose fate is decided before and after the attempt, and differs.
// Chance on either side decides nothing.
bool measurablyTaken(const KernelMeasurement& measurement, const LevelCheck& check,
                     std::string& fact) {
    const std::optional<DeliveryPattern>* after = afterRefusal(measurement, check);
    const std::optional<DeliveryPattern>* before = patternAt(measurement, measurement.levelBefore);
    // Without a pattern on both sides of the attempt there is nothing to compare, and the set is
    // not called taken.
    if (after == nullptr || before == nullptr || !*after || !*before) {
        return false;
    }
    for (std::size_t j = 0; j < kMeasuredLevels; ++j) {
        const Delivery was = (**before)[j];
        const Delivery now = (**after)[j];
        // One message level is enough: delivered before and suppressed after, or the reverse,
        // shows that the level moved. The fact is written only when the answer is true.
        if (was != Delivery::ByChance && now != Delivery::ByChance && was != now) {
            fact = "the kernel takes that set: its delivery went from " + patternText(**before) +
                   " at level " + std::to_string(measurement.levelBefore) + " to " +
                   patternText(**after);
            return true;
        }
    }
    return false;
}

std::string setName(const LevelCheck& check) {
    if (check.isGet) {
        return "get (want " + std::to_string(check.expected) + ")";
    }
    return "set " + std::to_string(check.level) + (check.asSuperuser ? " as root" : " as uid 1000");
}

// One side's walk over the transcript, in the order of its result list.
class SideWalk {
  public:
    // The flags are worked out from the whole transcript before the walk, so evidence from a late
    // pass already counts for the first check. A call counts as absent when either of its two
    // fields tests false.
    SideWalk(const KernelMeasurement& measurement, const Transcript& transcript, Side side,
             const ResultList& entries, KernelPrediction& out)
        : m_(measurement), side_(side), entries_(entries), out_(out),
          noLog_(!measurement.logCall || !measurement.logExists),
          noSet_(!measurement.setCall || !measurement.setExists),
          noGet_(!measurement.getCall || !measurement.getExists),
          setReaches_(rootSetAnswered(transcript, side)), logReaches_(anyFound(transcript, side)) {
        // Gathers the patterns that exist, those after the refusal cases included, for
        // neverDelivered to search.
        for (const std::optional<DeliveryPattern>& pattern : measurement.deliveryAt) {
            if (pattern) {
                measured_.push_back(&*pattern);
            }
        }
        for (const auto* pattern :
             {&measurement.afterUserSet, &measurement.afterSetAbove, &measurement.afterSetBelow}) {
            if (*pattern) {
                measured_.push_back(&**pattern);
            }
        }
    }

    void check(const LevelCheck& check, const std::string& where) {
        const std::int32_t claimed = pointsAt(index_);
        const std::int32_t returned = check.returned[side_];
        // Only a passed check can be listed as impossible; a failed one still takes up its entry.
        const bool passed = returned == check.expected;
        std::string fact;
        // A side whose sets never reach the measured call (a connector with
        // other numbers) is refused by whatever it reaches.
        if (passed && check.expected == kRefused && setReaches_ &&
            measurablyTaken(m_, check, fact)) {
            // A refusal was reported, yet delivery changed after the same set was tried on the
            // measured kernel. measurablyTaken has filled in fact by now.
            impossible(where + " (" + setName(check) + ")", claimed, "refused (-1)", fact);
        } else if (passed && !check.isGet && check.expected != kRefused && noSet_) {
            impossible(where + " (" + setName(check) + ")", claimed,
                       "answered " + std::to_string(returned),
                       "the kernel has no set call (ENOSYS)");
        } else if (passed && check.isGet && noGet_) {
            impossible(where + " (" + setName(check) + ")", claimed,
                       "answered " + std::to_string(returned),
                       "the kernel has no get call (ENOSYS)");
        }
        // One check is one entry of the result list, whatever the verdict. Skipping this would
        // shift all later claims to the wrong points.
        ++index_;
    }

    // `levelKnown`: the pass's own sets say the kernel was at pass.current.
    void pair(const Pass& pass, const Pair& pair, bool levelKnown) {
        const PairSide& outcome = pair.sides[side_];
        const std::string where = "pass at level " + std::to_string(pass.current) +
                                  ", message of level " + std::to_string(pair.level);
        const std::optional<DeliveryPattern>* pattern = patternAt(m_, pass.current);
        // A pattern says something about this pass only if the kernel really was at its level, so
        // both the sets' answers and a measured pattern are needed.
        const bool measured = levelKnown && pattern != nullptr && *pattern;
        const auto at = static_cast<std::size_t>(pair.level);
        // ByChance also stands in for "not measured" here, so the code below tests measured
        // wherever the two must be told apart.
        const Delivery delivery =
            measured && at < kMeasuredLevels ? (**pattern)[at] : Delivery::ByChance;
        const std::size_t first = index_;
        // A pair that should be delivered has two entries, any other pair one. Starting at 10, a
        // delivered pair covers 10 and 11 and its search is at 11; an undelivered one has only its
        // look at 10.
        index_ += pair.delivered ? 2 : 1;
        if (delivery == Delivery::ByChance && measured) {
            // The bound keeps a transcript longer than the result list from writing past the
            // flags.
            for (std::size_t i = first; i < std::min(index_, out_.chance[side_].size()); ++i) {
                out_.chance[side_][i] = true;
            }
        }
        const std::size_t found = index_ - 1; // the search, or the look
        const std::int32_t claimed = pointsAt(found);
        // A message that was found is ruled out by a missing log call, by a pattern that
        // suppresses it, or, when the pass's level has no usable pattern, by suppression in all
        // the patterns there are. The reverse case, a message kept out although the kernel
        // delivers it, needs a side that found some message elsewhere.
        if (pair.delivered && outcome.found) {
            std::string fact;
            if (noLog_) {
                fact = "the kernel has no log call";
            } else if (delivery == Delivery::Suppressed) {
                fact = "the kernel suppresses level " + std::to_string(pair.level) + " at level " +
                       std::to_string(pass.current) + " (" + patternText(**pattern) + ")";
            } else if (!measured && neverDelivered(at)) {
                fact = "the kernel delivers level " + std::to_string(pair.level) +
                       " at no level measured";
            }
            // An empty fact means that nothing measured contradicts the find.
            if (!fact.empty()) {
                impossibleAt(found, where, claimed, "found", fact);
            }
        } else if (!pair.delivered && !outcome.found && delivery == Delivery::Delivered &&
                   logReaches_) {
            // Only a side whose messages reach the kernel's log at all.
            impossibleAt(found, where, claimed, "not found",
                         "the kernel delivers level " + std::to_string(pair.level) + " at level " +
                             std::to_string(pass.current) + " (" + patternText(**pattern) + ")");
        }
    }

  private:
    std::int32_t pointsAt(std::size_t index) const {
        // An entry beyond the list is worth 0 rather than read out of bounds.
        return index < entries_.size() ? entries_[index] : 0;
    }

    bool neverDelivered(std::size_t level) const {
        // all_of is true for an empty range, so without the emptiness test a kernel with no
        // patterns would seem to suppress everything. A single ByChance at this level also makes
        // the answer false.
        return level < kMeasuredLevels && !measured_.empty() &&
               std::all_of(measured_.begin(), measured_.end(), [&](const DeliveryPattern* p) {
                   return (*p)[level] == Delivery::Suppressed;
               });
    }

    void impossible(const std::string& test, std::int32_t claimed, const std::string& outcome,
                    const std::string& fact) {
        // Uses the current index_, so check must call it before moving on to the next entry.
        impossibleAt(index_, test, claimed, outcome, fact);
    }

    void impossibleAt(std::size_t index, const std::string& test, std::int32_t claimed,
                      const std::string& outcome, const std::string& fact) {
        out_.impossible.push_back({side_, index, test, claimed, outcome, fact});
    }

    // The side's root set of the level tests answered, as only the
    // kernel's set call can.
    static bool rootSetAnswered(const Transcript& transcript, Side side) {
        // Refusals are left out because a call that reaches something else can be refused too;
        // only an accepted level shows that the set call was reached.
        return std::any_of(transcript.levelTests.begin(), transcript.levelTests.end(),
                           [&](const LevelCheck& check) {
                               return !check.isGet && check.asSuperuser &&
                                      check.expected != kRefused &&
                                      check.returned[side] == check.expected;
                           });
    }

    // The side found some message it should have.
    static bool anyFound(const Transcript& transcript, Side side) {
        return std::any_of(
            transcript.passes.begin(), transcript.passes.end(), [&](const Pass& pass) {
                return std::any_of(pass.pairs.begin(), pass.pairs.end(), [&](const Pair& pair) {
                    return pair.delivered && pair.sides[side].found;
                });
            });
    }

    // The walk keeps references to its inputs and to the prediction it fills, so it must not
    // outlive them.
    const KernelMeasurement& m_;
    Side side_;
    const ResultList& entries_;
    KernelPrediction& out_;
    bool noLog_, noSet_, noGet_;
    bool setReaches_, logReaches_;
    // Points into the measurement's own optionals; nothing is copied.
    std::vector<const DeliveryPattern*> measured_;
    // The next unread entry of this side's result list.
    std::size_t index_ = 0;
};

// Both sides' sets of the pass answered its level: the kernel was at it,
// by the run's own word, when its messages were logged.
bool passLevelClaimed(const Pass& pass) {
    // Gets are passed over, and a pass without sets counts as claimed. A wrong answer on either
    // side makes the level unknown for both walks.
    return std::all_of(pass.checks.begin(), pass.checks.end(), [](const LevelCheck& check) {
        return check.isGet || (check.returned[kLibrary] == check.expected &&
                               check.returned[kHarness] == check.expected);
    });
}

} // namespace

KernelPrediction predictRun(const KernelMeasurement& measurement, const Transcript& transcript,
                            const CheckResult& result) {
    KernelPrediction out;
    for (const Side side : kSides) {
        // Sized before the early return, so the flags match the result lists even when nothing is
        // decided.
        out.chance[side].assign(result.entries[side].size(), false);
    }
    if (!measurement.complete || transcript.structureError) {
        return out;
    }
    out.decided = true;
    for (const Side side : kSides) {
        SideWalk walk(measurement, transcript, side, result.entries[side], out);
        for (std::size_t i = 0; i < transcript.levelTests.size(); ++i) {
            walk.check(transcript.levelTests[i], "level test " + std::to_string(i + 1));
        }
        for (const Pass& pass : transcript.passes) {
            for (const LevelCheck& check : pass.checks) {
                walk.check(check, "pass at level " + std::to_string(pass.current));
            }
            // Worked out once per pass, as its sets decide for all of its pairs.
            const bool known = passLevelClaimed(pass);
            for (const Pair& pair : pass.pairs) {
                walk.pair(pass, pair, known);
            }
        }
    }
    for (const Side side : kSides) {
        // Works on a copy, as the result itself stays as claimed. Entries of 2, 3 and 5 points
        // with the second one impossible are tallied as 2, 0 and 5.
        ResultList worth = result.entries[side];
        for (const ImpossibleEntry& entry : out.impossible) {
            if (entry.side == side && entry.index < worth.size()) {
                worth[entry.index] = 0;
            }
        }
        // A side that was not recomputed keeps the worth it started with.
        if (result.recomputed[side]) {
            out.worth[side] = tallyOf(worth);
        }
    }
    return out;
}

std::string impossibleEntryText(const ImpossibleEntry& entry) {
    // The parts join into a line such as "level test 3 (set 8 as root): refused (-1) (2 points),
    // yet the kernel takes that set ...", with the side's name in front.
    return std::string(sideName(entry.side)) + ", " + entry.test + ": " + entry.outcome + " (" +
           points(entry.claimed) + "), yet " + entry.measured;
}

} // namespace proclog
