// The summary rows: names and reasons come from students and must stay
// one cell each, and never a spreadsheet formula.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <unistd.h>

#include "base/student_file_name.h"
#include "outputs/check_json.h"
#include "outputs/html.h"
#include "verify/report.h"
#include "verify/store.h"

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

// Staff read marks, as check shows them, not tallies.
TEST(VerifySummary, ShowsClaimedAndReRunMarks) {
    StudentResult result;
    result.name = "alice";
    result.verdict = kDiscrepancy;
    result.claimed[kLibrary] = Tally{277, 133};
    result.claimed[kHarness] = Tally{277, 133};
    result.rerun[kLibrary] = Tally{275, 133};
    result.rerun[kHarness] = Tally{241, 133};
    result.resultsFolder = "alice";
    std::ostringstream table;
    writeSummaryTable({result}, table);
    EXPECT_NE(table.str().find("claimed library 277/277 (100.0%), harness 277/277 (100.0%), "
                               "total 554/554 (100.0%)"),
              std::string::npos)
        << table.str();
    EXPECT_NE(table.str().find("re-run  library 275/277 (99.3%), harness 241/277 (87.0%)"),
              std::string::npos)
        << table.str();
    EXPECT_EQ(table.str().find(" : 133"), std::string::npos);
    std::ostringstream csv;
    writeSummaryCsv({result}, csv);
    EXPECT_NE(csv.str().find("alice,discrepancy,,277,277,275,241,0,,alice\n"), std::string::npos)
        << csv.str();
}

// A patch that does not apply: its rejected hunks are where the student's
// result is read, not only in the store; a second write leaves no stale one.
TEST(VerifyStudentFolder, KeepsTheRejectedHunks) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("verify-folder-" + std::to_string(getpid()));
    fs::create_directories(root / "unit" / "rejects" / "kernel");
    std::ofstream(root / "unit" / "rejects" / "kernel" / "sys.c.rej") << "@@ -1 +1 @@\n";
    StudentResult result;
    result.name = "alice";
    result.verdict = kRerunFailed;
    std::string error;
    ASSERT_TRUE(writeStudentFolder(root / "alice", result, root / "unit", error)) << error;
    EXPECT_TRUE(fs::is_regular_file(root / "alice" / "rejects" / "kernel" / "sys.c.rej"));
    // The re-run's verdict names the unit's folder; the student is shown their own.
    EXPECT_EQ(withOwnRejects("the patch does not apply (rejects kept in " +
                                 (root / "unit" / "rejects").string() + ")",
                             root / "unit", root / "alice"),
              "the patch does not apply (rejects kept in " + (root / "alice" / "rejects").string() +
                  ")");
    fs::remove_all(root / "unit" / "rejects");
    ASSERT_TRUE(writeStudentFolder(root / "alice", result, root / "unit", error)) << error;
    EXPECT_FALSE(fs::exists(root / "alice" / "rejects"));
    fs::remove_all(root);
}

// The class overview's column: each graded row gets its own student's
// verdict, whatever bytes the name holds; a student verify did not see gets
// an empty cell, and a file that is no summary is refused.
TEST(VerifyOverviewColumn, EachGradedStudentGetsTheirOwnVerdict) {
    const std::string odd = "a name, \"quoted\"\nand a newline";
    // Two names alike in their first 200 bytes are still two students.
    const std::string longFirst = std::string(210, 'x') + "first";
    const std::string longSecond = std::string(210, 'x') + "second";
    std::vector<StudentResult> results(4);
    results[0].name = "alice";
    results[0].verdict = kVerified;
    results[1].name = odd;
    results[1].verdict = kRerunFailed;
    results[1].rerunStatus = "kernel-does-not-build";
    results[2].name = longFirst;
    results[2].verdict = kVerified;
    results[3].name = longSecond;
    results[3].verdict = kDiscrepancy;
    for (StudentResult& result : results) {
        result.resultsFolder = studentFileName(result.name);
    }
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("verify-summary-" + std::to_string(getpid()));
    const nlohmann::json summary = summaryJson(results);
    EXPECT_NE(summary[2]["student"], summary[3]["student"]);
    std::ofstream(file) << dumpJson(summary);
    std::vector<GradeRow> rows(5);
    rows[0].name = odd;
    rows[1].name = "carol";
    rows[2].name = "alice";
    rows[3].name = longSecond;
    rows[4].name = longFirst;
    OverviewColumn column;
    std::string error;
    ASSERT_TRUE(verifyOverviewColumn(file.string(), "", "pages", rows, column, error)) << error;
    std::vector<std::string> texts;
    for (const OverviewCell& cell : column.cells) {
        texts.push_back(cell.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"re-run failed (kernel-does-not-build)", "",
                                               "verified", "discrepancy", "verified"}));
    EXPECT_EQ(column.cells[0].standing, CellStanding::Contradicts);
    EXPECT_EQ(column.cells[2].standing, CellStanding::Confirms);

    std::ofstream(file) << "{\"not\": \"a summary\"}";
    EXPECT_FALSE(verifyOverviewColumn(file.string(), "", "pages", rows, column, error));
    std::filesystem::remove(file);
    EXPECT_FALSE(verifyOverviewColumn(file.string(), "", "pages", rows, column, error));
}

// Each verdict links to the student's report and the re-run's verdict,
// relative to the pages' folder (not there yet), wherever the results
// folder is, its path written as a URL; the summary's own folder serves
// when it holds the students.
TEST(VerifyOverviewColumn, VerdictsLinkToTheirReportsFromThePages) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("verify-links-" + std::to_string(getpid()));
    const std::filesystem::path results = root / "re-runs #2";
    for (const char* student : {"alice", "bob"}) {
        std::filesystem::create_directories(results / student);
        std::ofstream(results / student / "report.json") << "{}";
    }
    std::ofstream(results / "alice" / "vm-verdict.txt") << "VERDICT 5\n";
    nlohmann::json summary = nlohmann::json::array();
    for (const char* student : {"alice", "bob"}) {
        summary.push_back({{"student", student},
                           {"verdict", kRerunFailed},
                           {"rerun", "kernel-panic-or-oops"},
                           {"detail", "VERDICT 5 (kernel-panic-or-oops): the first line\nmore"},
                           {"folder", student}});
    }
    std::vector<GradeRow> rows(3);
    rows[0].name = "alice";
    rows[1].name = "bob";
    rows[2].name = "carol"; // not in the summary
    const auto linksOf = [&](const std::filesystem::path& summaryFile, const std::string& dir,
                             const std::string& pages) {
        std::ofstream(summaryFile) << dumpJson(summary);
        OverviewColumn column;
        std::string error;
        EXPECT_TRUE(verifyOverviewColumn(summaryFile.string(), dir, pages, rows, column, error))
            << error;
        std::vector<std::vector<std::pair<std::string, std::string>>> links;
        for (const OverviewCell& cell : column.cells) {
            links.push_back(cell.links);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(column.cells[i].detail, "VERDICT 5 (kernel-panic-or-oops): the first line");
        }
        return links;
    };
    using Links = std::vector<std::vector<std::pair<std::string, std::string>>>;
    EXPECT_EQ(linksOf(root / "summary.json", results.string(), (root / "class pages").string()),
              (Links{{{"vm-verdict.txt", "../re-runs%20%232/alice/vm-verdict.txt"},
                      {"report.json", "../re-runs%20%232/alice/report.json"}},
                     {{"report.json", "../re-runs%20%232/bob/report.json"}},
                     {}}));
    EXPECT_EQ(linksOf(results / "summary.json", "", (root / "pages" / "deeper").string()),
              (Links{{{"vm-verdict.txt", "../../re-runs%20%232/alice/vm-verdict.txt"},
                      {"report.json", "../../re-runs%20%232/alice/report.json"}},
                     {{"report.json", "../../re-runs%20%232/bob/report.json"}},
                     {}}));
    EXPECT_EQ(linksOf(root / "summary.json", "", (root / "pages").string()), (Links{{}, {}, {}}))
        << "a summary beside no students' folders links to none";
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace proclog
