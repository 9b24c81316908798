#include "autograder/results.h"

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

json platformTest(const std::string& name, int score, int maxScore, const std::string& output,
                  const AutograderOptions& options) {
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
        const std::string which = test.name == group.name ? "" : test.name + ": ";
        group.output += (group.output.empty() ? "" : "\n") + which + test.feedback;
    }
}

json groupedTests(const std::vector<GradedTest>& tests, const AutograderOptions& options) {
    json out = json::array();
    if (options.grouping == TestGrouping::Cells) {
        for (const GradedTest& test : tests) {
            out.push_back(platformTest(test.name, test.score, test.maxScore,
                                       test.feedback.empty() ? "full points" : test.feedback,
                                       options));
        }
        return out;
    }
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
            name = side + ": messages at current level " + std::to_string(test.currentLevel) +
                   " (a row of the 8 x 8 matrix)";
        }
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

json resultsOfRun(const std::string& runDir, const SubmissionIv& iv,
                  const AutograderOptions& options) {
    const VmVerdict verdict = decideVmVerdict(runDir, iv);
    if (verdict.status == VmStatus::MachineryFailed) {
        return resultsOfMachinery(verdict.summary, options);
    }
    const std::string output = vmVerdictText(verdict);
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
    if (!opened.opened) {
        const std::string why =
            output + "The re-run's submission did not open: " + opened.error + "\n";
        json tests = json::array();
        tests.push_back(platformTest("the kernel run", 0, kBestTotal, why, options));
        return document(0, why, std::move(tests), options);
    }
    const Transcript transcript = readTranscript(opened.transcript);
    const CheckResult result = checkTranscript(transcript);
    const SideTallies tallies = {result.recomputed[kLibrary], result.recomputed[kHarness]};
    return document(totalPoints(tallies), output + marksText(tallies) + "\n",
                    groupedTests(gradedTests(transcript), options), options);
}

} // namespace proclog
