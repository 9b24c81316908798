// Gradescope's autograder results.json, so that the harness's submission can
// be graded where a course's autograder runs.
#include "outputs/gradescope.h"

namespace proclog {

using nlohmann::json;

json gradescopeResults(const GradeRow& row) {
    json tests = json::array();
    if (!row.opened) {
        tests.push_back({{"name", "submission opens"},
                         {"score", 0},
                         {"max_score", kBestTotal},
                         {"status", "failed"},
                         {"output", row.error},
                         {"visibility", "visible"}});
    }
    for (const GradedTest& test : row.tests) {
        tests.push_back({{"name", test.name},
                         {"number", test.id},
                         {"score", test.score},
                         {"max_score", test.maxScore},
                         {"status", test.score == test.maxScore ? "passed" : "failed"},
                         {"output", test.feedback.empty() ? "full points" : test.feedback},
                         {"visibility", "visible"}});
    }
    // Students read this file: staff's signals stay out of it, and only
    // what is worded for the student goes in.
    for (const std::string& note : studentNotes(row.flags)) {
        tests.push_back({{"name", "about this run"},
                         {"score", 0},
                         {"max_score", 0},
                         {"output", note},
                         {"visibility", "visible"}});
    }
    std::string summary =
        row.opened ? std::string(verdictWords(row.verdict())) + "; " + marksText(row.tallies)
                   : "not opened: " + row.error;
    if (!row.causes.empty()) {
        summary += "\n\nLikely causes (most likely first, each with what points to it)";
        for (const std::string& line : causeLines(row.causes)) {
            summary += "\n" + line;
        }
    }
    return {{"score", row.opened ? totalPoints(row.tallies) : 0},
            {"output", summary},
            {"visibility", "visible"},
            {"stdout_visibility", "hidden"},
            {"tests", std::move(tests)}};
}

} // namespace proclog
