/*
 * Prints a checked transcript as aligned plain text. writeCheckText goes from the header fields
 * and tallies through the level tests, one matrix per side, likely causes, problems and flags to a
 * closing verdict line, and leaves out sections that have nothing to show. The helpers above it
 * build single cells as strings, which the callers pad to their columns with setw. Both matrices
 * draw on one list of graded tests, so they share the same scoring.
 */
#include <iomanip>
#include <sstream>

#include "outputs/check_text.h"
#include "text/text_escape.h"
#include "transcript/graded_tests.h"
#include "transcript/marks.h"

namespace proclog {

namespace {

// Wide enough for the longest delivered cell, such as "5/6!@9" with six characters, plus a space
// between columns.
constexpr int kCellWidth = 7;
constexpr const char* kSideTitles[2] = {"Library side", "Harness side"};

std::string withoutFinalLineFeed(const std::string& text) {
    // Removes one line feed at most, so further ones stay in the text and reach the caller's
    // escaping.
    return text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
}

std::string tallyText(const std::optional<Tally>& tally) {
    if (!tally) {
        return "-";
    }
    return std::to_string(tally->sum) + " : " + std::to_string(tally->count);
}

// Each set-level case runs twice in a row by design; the name tells which run.
std::string levelCheckName(const LevelCheck& check, bool second) {
    if (check.isGet) {
        return "get";
    }
    return "set " + std::to_string(check.level) +
           (check.asSuperuser ? " as superuser" : " as non-superuser") +
           (second ? " (2nd)" : " (1st)");
}

std::string outcomeText(const LevelCheck& check, Side side) {
    std::ostringstream text;
    // A stream of its own keeps the alignment independent of what the caller has set on the
    // output: -1 that was expected gives "  -1  pass".
    text << std::setw(4) << check.returned[side] << "  "
         << (check.returned[side] == check.expected ? "pass" : "FAIL");
    return text.str();
}

// A cell shows the points its test kept on the scale of every output (n/6
// for a message that should be delivered), "!" when the log call returned
// the wrong value and "@t" when the record was found only on trial t; a
// message not found is "miss" (it can keep at most the returned value's
// point); a suppressed one shows whether the message leaked.
std::string cellText(const Pair& pair, Side side, const GradedTest* test) {
    const PairSide& outcome = pair.sides[side];
    if (!pair.delivered) {
        return outcome.found ? "LEAK" : ".";
    }
    // The miss is decided before the test is looked at, so "?" appears just for a found record
    // that has no graded test.
    std::string cell = !outcome.found ? "miss"
                       : test != nullptr
                           ? std::to_string(test->score) + "/" + std::to_string(test->maxScore)
                           : "?";
    // Added to a miss as well: "miss!" means that both the record and the returned value were
    // wrong.
    if (outcome.returned != pair.level) {
        cell += "!";
    }
    // trials counts the attempts made, while the trial shown counts from 0. A record found at the
    // third attempt has trials 3 and is marked "@2"; one found at the first attempt gets no mark.
    if (outcome.found && outcome.trials > 1) {
        cell += "@" + std::to_string(outcome.trials - 1);
    }
    return cell;
}

int levelChecksPassed(const Pass& pass, Side side) {
    int passed = 0;
    for (const LevelCheck& check : pass.checks) {
        passed += check.returned[side] == check.expected ? 1 : 0;
    }
    return passed;
}

void writeMatrix(const Transcript& transcript, const std::vector<GradedTest>& tests, Side side,
                 std::ostream& out) {
    const LevelGrid grid = levelGrid(tests, side);
    out << kSideTitles[static_cast<std::size_t>(side)]
        << ": current level (rows) by message level (columns)\n";
    // Six spaces match the width of the row label below: two spaces, a two-digit level and two
    // more spaces.
    out << "      ";
    for (int level = 0; level < kLevelCount; ++level) {
        out << std::setw(kCellWidth) << level;
    }
    out << "   set/get\n";
    for (const Pass& pass : transcript.passes) {
        out << "  " << std::setw(2) << pass.current << "  ";
        for (const Pair& pair : pass.pairs) {
            // The levels are signed numbers taken from the transcript. Without this test a
            // negative one would turn into a huge index once cast to size_t, and one of 8 or more
            // would run past the grid.
            const bool inGrid = pass.current >= 0 && pass.current < kLevelCount &&
                                pair.level >= 0 && pair.level < kLevelCount;
            out << std::setw(kCellWidth)
                << cellText(pair, side,
                            inGrid ? grid[std::size_t(pass.current)][std::size_t(pair.level)]
                                   : nullptr);
        }
        // A pass that broke off early has fewer than eight pairs. Padding keeps the set/get figure
        // under its heading: five pairs are followed by three "?" cells.
        for (std::size_t missing = pass.pairs.size();
             missing < static_cast<std::size_t>(kLevelCount); ++missing) {
            out << std::setw(kCellWidth) << "?";
        }
        // The divisor is the number of checks actually read, so a pass cut short after two can
        // show 2/2, not 2/3.
        out << "   " << levelChecksPassed(pass, side) << "/" << pass.checks.size() << "\n";
    }
    out << "\n";
}

} // namespace

void writeCheckText(const Transcript& transcript, const CheckResult& result, std::ostream& out,
                    const std::vector<Flag>& flags, const std::vector<LikelyCause>* causes) {
    // An empty field is said to be empty, not left blank.
    const auto field = [](const std::string& text) {
        // The line feed goes first, so that output consisting of a lone line feed also counts as
        // empty.
        const std::string line = withoutFinalLineFeed(text);
        return line.empty() ? std::string("(empty)") : escaped(line);
    };
    out << "Kernel build   " << field(transcript.kbuild) << "\n";
    out << "Kernel sum     " << field(transcript.ksum) << "\n\n";

    out << "Tallies          claimed       recomputed\n";
    for (const Side side : kSides) {
        // Both optionals must be known to hold a value before they are dereferenced. If the
        // claimed tally is missing but the recomputed one exists, this is false and the row says
        // DIFFER; with no recomputed tally the last column stays blank.
        const bool same = transcript.claimed[side] && result.recomputed[side] &&
                          *transcript.claimed[side] == *result.recomputed[side];
        out << "  " << std::left << std::setw(15) << sideName(side) << std::setw(14)
            << tallyText(transcript.claimed[side]) << std::setw(14)
            << tallyText(result.recomputed[side]) << std::right
            << (result.recomputed[side] ? (same ? "agree" : "DIFFER") : "") << "\n";
    }
    out << "  (points : entries, as the LIB RES and HAR RES lines write them: the points "
           "scored, at most "
        << kBestSum << ", and the results counted, " << kEntriesPerSide << " per side)\n\n";

    if (!transcript.levelTests.empty()) {
        out << "Level tests                      want   library      harness\n";
        for (std::size_t i = 0; i < transcript.levelTests.size(); ++i) {
            const LevelCheck& check = transcript.levelTests[i];
            // The runs of a case are neighbours in the list, so an even index is the first run and
            // an odd one the second: entries 4 and 5 are "(1st)" and "(2nd)". A get ignores the
            // flag.
            out << "  " << std::left << std::setw(30) << levelCheckName(check, i % 2 == 1)
                << std::right << std::setw(4) << check.expected << "  "
                << outcomeText(check, kLibrary) << "   " << outcomeText(check, kHarness) << "\n";
        }
        out << "\n";
    }

    if (!transcript.passes.empty()) {
        const std::vector<GradedTest> tests = gradedTests(transcript);
        for (const Side side : kSides) {
            writeMatrix(transcript, tests, side, out);
        }
        out << "  A cell is one message logged at the column's level while the current level "
               "is the row's.\n"
               "  n/6: a message that should be delivered, n of its 6 points kept (1 for the "
               "value the log call returned, 5 for its record)\n"
               "  !: the log call returned the wrong value   @t: found on trial t   miss: not "
               "found in 10 trials (its 5 record points lost)\n"
               "  .: suppressed as it should be (1 point)   LEAK: above the current level, but "
               "found (its 1 point lost)\n"
               "  set/get n/3: of the pass's two set calls and its get, n gave the level they "
               "should\n\n";
    }

    if (result.recomputed[kLibrary] || result.recomputed[kHarness]) {
        // A null pointer asks for the causes to be worked out here. A list that is passed but
        // empty is used as it is, without falling back to the transcript.
        writeCausesText(causes != nullptr ? *causes : likelyCauses(transcript, result), out);
    }

    if (result.abnormalChildren > 0) {
        out << "Calls whose child (each call runs in one of its own) did not end with status 0: "
            << result.abnormalChildren << "\n\n";
    }

    if (!result.problems.empty()) {
        out << "Problems\n";
        for (const Problem& problem : result.problems) {
            out << "  line " << problem.line << ": " << problem.reason << "\n";
        }
        out << "\n";
    }

    if (!flags.empty()) {
        out << "Integrity signals\n";
        for (const Flag& flag : flags) {
            out << "  " << flag.name << ": " << escaped(flag.reason, 400, false) << "\n";
        }
        out << "\n";
    }

    // The marks lead: "consistent" only says that the lines agree with the
    // tallies, which a run far from full marks does too.
    if (result.consistent()) {
        const Verdict verdict = verdictOf(true, true, result.recomputed);
        out << "VERDICT: " << verdictWords(verdict) << "; " << marksText(result.recomputed)
            << "; the transcript is consistent\n";
    } else {
        // An inconsistent result has at least one problem, so front() is valid. A structure error,
        // if there is one, comes first and is therefore the one named here; with three problems
        // the line ends in "(and 2 more)".
        const Problem& first = result.problems.front();
        out << "VERDICT: INCONSISTENT transcript; line " << first.line << ": " << first.reason;
        if (result.problems.size() > 1) {
            out << " (and " << result.problems.size() - 1 << " more)";
        }
        out << "\n";
    }
}

} // namespace proclog
