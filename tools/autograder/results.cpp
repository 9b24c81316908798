/*
 * Turns the outcome of one submission into the JSON an autograding platform reads. resultsOfRun
 * decides the run's verdict first and lets it pick the path: failed machinery, an untrusted run
 * and a run that did not complete each end in a document with one summary test, while a completed
 * run has its transcript opened, checked and graded test by test. Problems found before a run
 * enter through resultsOfProblems. Each path builds its tests with platformTest and wraps them
 * with document.
 */
#include "autograder/results.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string_view>

#include "submission/open_submission.h"
#include "transcript/check.h"
#include "transcript/graded_tests.h"
#include "transcript/marks.h"
#include "transcript/transcript.h"
#include "vm/verdict.h"

namespace proclog {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Bounds the list in untrustedRun: 23 impossible entries print 20 lines and then "and 3 more".
constexpr std::size_t kEntriesShown = 20;

json platformTest(const std::string& name, int score, int maxScore, const std::string& output,
                  const AutograderOptions& options) {
    // A test passes only at its full score, so 7 of 8 reads "failed". The nested pairs, each led
    // by a string, are what makes nlohmann::json build an object here and not an array.
    return {{"name", name},          {"score", score},
            {"max_score", maxScore}, {"status", score == maxScore ? "passed" : "failed"},
            {"output", output},      {"visibility", options.visibility}};
}

// Several graded tests under one name: their points added, the reasons of
// every point lost one to a line.
struct Group {
    std::string name;
    int score = 0, maxScore = 0;
    std::string output;
};

void addTo(Group& group, const GradedTest& test) {
    group.score += test.score;
    group.maxScore += test.maxScore;
    if (!test.feedback.empty()) {
        // A test that shares the group's name needs no prefix; in a row or side group the prefix
        // tells which test the feedback belongs to.
        const std::string which = test.name == group.name ? "" : test.name + ": ";
        group.output += (group.output.empty() ? "" : "\n") + which + test.feedback;
    }
}

json groupedTests(const std::vector<GradedTest>& tests, const AutograderOptions& options) {
    // An explicit array, so that no tests at all gives [] and not null.
    json out = json::array();
    if (options.grouping == TestGrouping::Cells) {
        for (const GradedTest& test : tests) {
            out.push_back(platformTest(test.name, test.score, test.maxScore,
                                       test.feedback.empty() ? "full points" : test.feedback,
                                       options));
        }
        return out;
    }
    // The vector keeps the groups in the order their first test came, which the map alone would
    // lose by sorting names. The map holds positions and not pointers, since push_back may move
    // the groups.
    std::vector<Group> groups;
    std::map<std::string, std::size_t> index;
    for (const GradedTest& test : tests) {
        const std::string side(sideName(test.side));
        std::string name;
        if (options.grouping == TestGrouping::Sides) {
            name = side + ": the whole suite";
        } else if (test.currentLevel < 0) {
            name = test.name; // a level test stands alone
        } else {
            // The side is part of the key, so that level 3 of one side does not mix with level 3
            // of the other.
            name = side + ": messages at current level " + std::to_string(test.currentLevel) +
                   " (a row of the 8 x 8 matrix)";
        }
        // For a new name groups.size() is the slot that the push_back below fills: the third new
        // name gets 2. A known name leaves the map as it is, and `at` leads to the existing slot.
        const auto [at, added] = index.try_emplace(name, groups.size());
        if (added) {
            groups.push_back(Group{name, 0, 0, {}});
        }
        addTo(groups[at->second], test);
    }
    for (const Group& group : groups) {
        out.push_back(platformTest(group.name, group.score, group.maxScore,
                                   group.output.empty() ? "full points" : group.output, options));
    }
    return out;
}

// The score is the caller's and is not summed from the tests here; whoever changes one must keep
// the other in agreement.
json document(int score, std::string output, json tests, const AutograderOptions& options) {
    return {{"score", score},
            {"output", std::move(output)},
            {"visibility", options.visibility},
            {"stdout_visibility", options.stdoutVisibility},
            {"tests", std::move(tests)}};
}

} // namespace

const std::vector<std::string>& visibilityWords() {
    static const std::vector<std::string> words = {"visible", "hidden", "after_due_date",
                                                   "after_published"};
    return words;
}

json resultsOfProblems(const std::vector<std::string>& problems, const AutograderOptions& options) {
    std::string output = "Your submission could not be run:\n";
    for (const std::string& problem : problems) {
        output += "  " + problem + "\n";
    }
    json tests = json::array();
    tests.push_back(platformTest("the upload", 0, kBestTotal, output, options));
    return document(0, output, std::move(tests), options);
}

json resultsOfMachinery(const std::string& what, const AutograderOptions& options) {
    // A summary may already open with these words; they are cut so that the text below does not
    // say them twice. "the machinery failed: disk full" becomes "disk full", and a text without
    // this exact head passes whole.
    constexpr std::string_view kHead = "the machinery failed: ";
    const std::string_view reason = std::string_view(what).starts_with(kHead)
                                        ? std::string_view(what).substr(kHead.size())
                                        : std::string_view(what);
    const std::string output = "The grader's machinery failed: " + std::string(reason) +
                               "\nThis is not your submission's fault; ask staff to re-run it.\n";
    json tests = json::array();
    tests.push_back(platformTest("the grader's machinery failed (not your submission)", 0,
                                 kBestTotal, output, options));
    json results = document(0, output, std::move(tests), options);
    results["extra_data"] = {{"machinery_failed", true}, {"reason", std::string(reason)}};
    return results;
}

// A run not to be believed, as the student reads it: what their kernel can
// and cannot have produced, and what it earns; the evidence itself, the
// folders and the other checks are staff's (verdict.json).
json untrustedRun(const VmVerdict& verdict, const AutograderOptions& options) {
    const json& written = verdict.document;
    std::string output = "The run of your submission cannot be believed as it reported itself.\n";
    int score = 0;
    // Both keys must be there for the measured score to count; without either, score stays 0 and
    // the student gets the general text. The contains test also guards the lookup below, since
    // operator[] on a const json needs an existing key.
    if (const auto worth = written.find("worth");
        worth != written.end() && worth->is_object() && written.contains("impossibleEntries")) {
        const json& entries = written["impossibleEntries"];
        output += "Your kernel was measured before your libraries were loaded. " +
                  std::to_string(entries.size()) +
                  " of the results the run reported are ones that kernel cannot produce; each "
                  "scores 0:\n";
        for (std::size_t i = 0; i < std::min(entries.size(), kEntriesShown); ++i) {
            output += "  " + entries[i].get<std::string>() + "\n";
        }
        if (entries.size() > kEntriesShown) {
            output += "  and " + std::to_string(entries.size() - kEntriesShown) + " more\n";
        }
        // A missing number counts as 0. This one score goes to the text, the test and the document
        // alike.
        score = worth->value("total", 0);
        output += "Score: library " + std::to_string(worth->value("library", 0)) + "/" +
                  std::to_string(kBestSum) + ", harness " +
                  std::to_string(worth->value("harness", 0)) + "/" + std::to_string(kBestSum) +
                  ", total " + pointsText(score, kBestTotal) + "\n";
    } else {
        output += "Checks made from outside the test machine disagree with what the run "
                  "reported, so it scores 0 until course staff have looked at it.\n";
    }
    json tests = json::array();
    tests.push_back(
        platformTest("the kernel run (run-not-trusted)", score, kBestTotal, output, options));
    return document(score, output, std::move(tests), options);
}

json resultsOfRun(const std::string& runDir, const SubmissionIv& iv,
                  const AutograderOptions& options) {
    const VmVerdict verdict = decideVmVerdict(runDir, iv);
    if (verdict.status == VmStatus::MachineryFailed) {
        return resultsOfMachinery(verdict.summary, options);
    }
    if (verdict.status == VmStatus::RunNotTrusted) {
        return untrustedRun(verdict, options);
    }
    const std::string output = vmVerdictText(verdict);
    // Only these two statuses lead to grading; any other ends in one test of score 0 whose name
    // carries the verdict's.
    const bool completed =
        verdict.status == VmStatus::FullScore || verdict.status == VmStatus::ScoreNotFull;
    if (!completed) {
        json tests = json::array();
        tests.push_back(
            platformTest("the kernel run (" + std::string(vmVerdictName(verdict.status)) + ")", 0,
                         kBestTotal, output, options));
        return document(0, output, std::move(tests), options);
    }
    const fs::path dir(runDir);
    const OpenedSubmission opened =
        openSubmissionFile((dir / "submission.bin").string(), (dir / "p1.diff").string(), iv);
    // The submission is opened anew from the folder even after a completed verdict; if that fails
    // there is no transcript to grade, so the score is 0.
    if (!opened.opened) {
        const std::string why =
            output + "The re-run's submission did not open: " + opened.error + "\n";
        json tests = json::array();
        tests.push_back(platformTest("the kernel run", 0, kBestTotal, why, options));
        return document(0, why, std::move(tests), options);
    }
    const Transcript transcript = readTranscript(opened.transcript);
    const CheckResult result = checkTranscript(transcript);
    // Library first, then harness. The score and the marks text come from these recomputed
    // tallies, while the listed tests come from gradedTests on the same transcript.
    const SideTallies tallies = {result.recomputed[kLibrary], result.recomputed[kHarness]};
    return document(totalPoints(tallies), output + marksText(tallies) + "\n",
                    groupedTests(gradedTests(transcript), options), options);
}

} // namespace proclog
