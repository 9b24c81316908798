/*
 * Holds a claimed run against one or more re-runs and sorts each difference into what counts
 * against the claim and what is only noted. Every boot is first compared on its own into a
 * BootComparison; compareRuns then picks the first boot that differs by chance entries alone, or
 * falls back to the first boot, and moves that one comparison into the result. The header is
 * judged separately, against the first boot. Comparison::agree gives the final answer from the
 * lists filled on the way, so whether a finding goes to the notes or to another list decides
 * whether it can fail the claim.
 */
#include "verify/compare.h"

#include <algorithm>

#include "common/tally.h"
#include "text/text_escape.h"
#include "transcript/marks.h"

namespace proclog {

namespace {

// "library: claimed 277/277 (100.0%), re-run 275/277 (99.3%)", in marks as
// staff read them; the entry counts only where they differ.
std::string tallyDifference(Side side, const std::optional<Tally>& claimed,
                            const std::optional<Tally>& rerun) {
    const auto points = [](const std::optional<Tally>& tally) {
        return tally ? pointsText(tally->sum, kBestSum) : std::string("none");
    };
    std::string text =
        std::string(sideName(side)) + ": claimed " + points(claimed) + ", re-run " + points(rerun);
    // Two tallies with the same sum but different counts would otherwise read as equal in a line
    // that reports a difference.
    if (claimed && rerun && claimed->count != rerun->count) {
        text += " (" + std::to_string(claimed->count) + " entries claimed, " +
                std::to_string(rerun->count) + " re-run)";
    }
    return text;
}

// The claim held against one boot.
struct BootComparison {
    std::vector<std::string> countProblems;
    std::vector<std::string> tallyDifferences;
    std::vector<std::string> levelDifferences;
    std::vector<EntryDifference> entries;
    // True for an exact match too, as all_of holds for an empty list. Tally differences are left
    // out on purpose: chance entries change the sums, so testing them here would reject the very
    // runs this is meant to accept.
    bool onlyChance() const {
        return countProblems.empty() && levelDifferences.empty() &&
               std::all_of(entries.begin(), entries.end(),
                           [](const EntryDifference& entry) { return entry.nondeterministic; });
    }
};

void compareTallies(const CheckedRun& claim, const CheckedRun& rerun, BootComparison& out) {
    for (const Side side : kSides) {
        // The claim's side is the tally written in its transcript, while the re-run's is the one
        // recomputed from its entries, not the one its transcript states.
        if (claim.transcript.claimed[side] != rerun.check.recomputed[side]) {
            out.tallyDifferences.push_back(tallyDifference(side, claim.transcript.claimed[side],
                                                           rerun.check.recomputed[side]));
        }
    }
}

void compareLevelTests(const CheckedRun& claim, const CheckedRun& rerun, BootComparison& out) {
    const std::vector<LevelCheck>& mine = claim.transcript.levelTests;
    const std::vector<LevelCheck>& theirs = rerun.transcript.levelTests;
    if (mine.size() != theirs.size()) {
        out.levelDifferences.push_back("claimed " + std::to_string(mine.size()) +
                                       " level tests, re-run " + std::to_string(theirs.size()));
    }
    // After a size mismatch the common part is still compared, so the report also shows which
    // tests differ.
    for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
        for (const Side side : kSides) {
            if (mine[i].returned[side] != theirs[i].returned[side]) {
                out.levelDifferences.push_back(
                    "level test " + std::to_string(i + 1) + " " + std::string(sideName(side)) +
                    ": claimed " + std::to_string(mine[i].returned[side]) + ", re-run " +
                    std::to_string(theirs[i].returned[side]));
            }
        }
    }
}

void compareEntries(const CheckedRun& claim, const Boot& boot, BootComparison& out) {
    for (const Side side : kSides) {
        const ResultList& mine = claim.check.entries[side];
        const ResultList& theirs = boot.run->check.entries[side];
        const std::vector<bool>& chance = boot.chance[side];
        if (mine.size() != theirs.size()) {
            out.countProblems.push_back(std::string(sideName(side)) + ": claimed " +
                                        std::to_string(mine.size()) + " entries, re-run " +
                                        std::to_string(theirs.size()));
        }
        // A missing or extra entry is a count problem and can't be excused by chance. The chance
        // list may be shorter than the entries, or empty when nothing was measured; an entry past
        // its end counts as decided, so its difference is held against the claim.
        for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
            if (mine[i] != theirs[i]) {
                out.entries.push_back(
                    {side, i, mine[i], theirs[i], i < chance.size() && chance[i]});
            }
        }
    }
}

BootComparison compareBoot(const CheckedRun& claim, const Boot& boot) {
    BootComparison out;
    compareTallies(claim, *boot.run, out);
    compareLevelTests(claim, *boot.run, out);
    compareEntries(claim, boot, out);
    return out;
}

std::string bootName(std::size_t index) {
    return "boot " + std::to_string(index + 1);
}

// The header line as it reads, without the line end the command printed.
std::string shown(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return quoted(text);
}

// The recipe number of a kernel built as the VM scripts build it (the fixed
// stamp "#N Thu Jan  1 00:00:00 UTC 1970"), or 0 for any other kernel.
int recipeOf(const std::string& kbuild) {
    static constexpr std::string_view kFixedStamp = " Thu Jan  1 00:00:00 UTC 1970";
    std::string text = kbuild;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    // The stamp is 29 characters, so at least 31 are needed for "#", one digit and the stamp. This
    // check also keeps the length computed below from wrapping around. "#12" followed by the stamp
    // has 32 characters, which leaves 2 for the number and gives 12.
    if (text.size() <= kFixedStamp.size() + 1 || text[0] != '#' || !text.ends_with(kFixedStamp)) {
        return 0;
    }
    const std::string number = text.substr(1, text.size() - kFixedStamp.size() - 1);
    // At most four digits, so stoi can neither overflow nor throw.
    if (number.empty() || number.size() > 4 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::stoi(number);
}

void compareHeader(const CheckedRun& claim, const CheckedRun& rerun, Comparison& out) {
    const Transcript& mine = claim.transcript;
    const Transcript& theirs = rerun.transcript;
    if (mine.kbuild == theirs.kbuild && mine.ksum == theirs.ksum) {
        return;
    }
    // Tested before the kbuild lines are compared, so a ksum that names no kernel image is flagged
    // whichever kernel is claimed. The two branches at the end only add notes, which don't fail
    // the claim.
    if (mine.ksum.find("/mnt/sysroot/boot/vmlinuz") == std::string::npos) {
        out.headerFlags.push_back("ksum: " + shown(mine.ksum) +
                                  " checks no kernel image: the claim was not made on a kernel");
    } else if (mine.kbuild == theirs.kbuild) {
        // The re-run's build recipe is fixed and reproducible: a claim with
        // its stamp but another image was made on another patch's kernel.
        out.imageFlag = "ksum: " + shown(mine.ksum) + " is not the image of this patch's kernel, " +
                        shown(theirs.ksum);
        out.headerFlags.push_back(out.imageFlag);
    } else if (const int claimed = recipeOf(mine.kbuild), rerunWith = recipeOf(theirs.kbuild);
               claimed > 0 && rerunWith > 0) {
        // The tools' kernel recipe changed between the claim and the re-run
        // (another configuration or image): the image cannot be held to it.
        out.notes.push_back("the claim was made on a kernel of " +
                            std::string(claimed < rerunWith ? "an earlier" : "another") +
                            " recipe of the VM scripts (kbuild: " + shown(mine.kbuild) +
                            ", the re-run's " + shown(theirs.kbuild) +
                            "); its image is not compared");
    } else {
        out.notes.push_back(
            "the claim was made on a kernel built elsewhere (kbuild: " + shown(mine.kbuild) + ")");
    }
}

} // namespace

// The notes and imageFlag are not consulted; the image flag still counts because compareHeader
// puts the same text in headerFlags.
bool Comparison::agree() const {
    const bool entriesAgree = std::all_of(entries.begin(), entries.end(),
                                          [](const auto& entry) { return entry.nondeterministic; });
    return claimProblems.empty() && tallyDifferences.empty() && levelDifferences.empty() &&
           entriesAgree && headerFlags.empty();
}

CheckedRun checkedRun(const std::string& text) {
    CheckedRun run{readTranscript(text), {}};
    run.check = checkTranscript(run.transcript);
    return run;
}

Comparison compareRuns(const CheckedRun& claim, const std::vector<Boot>& boots) {
    Comparison out;
    for (const Problem& problem : claim.check.problems) {
        out.claimProblems.push_back("line " + std::to_string(problem.line) + ": " + problem.reason);
        // Five problems are enough to report; one is enough to fail the claim.
        if (out.claimProblems.size() == 5) {
            break;
        }
    }
    if (boots.empty()) {
        out.claimProblems.push_back("no re-run to compare with");
        return out;
    }
    std::vector<BootComparison> compared;
    for (const Boot& boot : boots) {
        compared.push_back(compareBoot(claim, boot));
    }
    // A claim that adds up and differs from one boot only where that boot
    // decides by chance is that boot's run; its tallies differ by exactly
    // those entries.
    std::size_t matched = boots.size();
    for (std::size_t i = 0; i < compared.size() && matched == boots.size(); ++i) {
        if (out.claimProblems.empty() && compared[i].onlyChance()) {
            matched = i;
        }
    }
    // A reference into `compared`, whose lists are moved out below, so the reported boot's sizes
    // must not be read afterwards. The later code keeps to this: it reads compared[0] only when a
    // later boot matched, and otherwise starts from boot 1 while boot 0 is the one reported.
    BootComparison& reported = compared[matched < boots.size() ? matched : 0];
    out.claimProblems.insert(out.claimProblems.end(), reported.countProblems.begin(),
                             reported.countProblems.end());
    out.levelDifferences = std::move(reported.levelDifferences);
    out.entries = std::move(reported.entries);
    if (matched < boots.size()) {
        const std::string from = boots.size() > 1 ? " in " + bootName(matched) : "";
        // With a match, the tally differences come from chance entries alone, so they become notes
        // and leave agree() true.
        for (const std::string& difference : reported.tallyDifferences) {
            out.notes.push_back(difference + " (from the entries the kernel decides by chance" +
                                from + ")");
        }
        if (matched > 0) {
            out.notes.push_back("the claim is " + bootName(matched) + "'s run; " + bootName(0) +
                                " differs from it in " +
                                std::to_string(compared[0].entries.size()) + " entries");
        }
    } else {
        out.tallyDifferences = std::move(reported.tallyDifferences);
        for (std::size_t i = 1; i < compared.size(); ++i) {
            out.notes.push_back(bootName(i) + " differs from the claim too, in " +
                                std::to_string(compared[i].entries.size()) + " entries and " +
                                std::to_string(compared[i].levelDifferences.size()) +
                                " level tests");
        }
    }
    // Always the first boot, even when a later one matched.
    compareHeader(claim, *boots.front().run, out);
    return out;
}

Comparison compareRuns(const CheckedRun& claim, const CheckedRun& rerun) {
    // The Boot only points to the caller's run, which has to live just for this call. With no
    // chance entries, every differing entry counts against the claim.
    return compareRuns(claim, {Boot{&rerun, {}}});
}

} // namespace proclog
