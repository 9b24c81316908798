// The summary rows: names and reasons come from students and must stay
// one cell each, and never a spreadsheet formula.
#include <sstream>

#include <gtest/gtest.h>

#include "grade/verify_report.h"

namespace proclog {
namespace {

TEST(VerifySummaryCsv, EveryStudentTextStaysOneInertCell) {
    struct Case {
        const char* name;
        const char* cell;
    };
    const Case cases[] = {
        {"alice", "alice"}, {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},      {"@sum", "'@sum"},
        {"a,b", "\"a,b\""}, {"two\nlines", "\"two\nlines\""},
    };
    for (const Case& c : cases) {
        StudentResult result;
        result.name = c.name;
        result.verdict = kCannotVerify;
        result.detail = "no p1.diff";
        result.resultsFolder = "folder";
        std::ostringstream csv;
        writeSummaryCsv({result}, csv);
        const std::string text = csv.str();
        const std::string row = text.substr(text.find('\n') + 1);
        EXPECT_EQ(row, std::string(c.cell) + ",cannot verify,,,,,,0,no p1.diff,folder\n") << c.name;
    }
}

} // namespace
} // namespace proclog
