// Every output of `grade` read by a real reader of its format: a JSON Schema
// validator, an XML Schema validator, a TAP parser; and names from students
// that try to be markup, formulas or broken text stay text in all of them.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "json_schema.h"
#include "outputs/pages.h"
#include "scratch_dir.h"
#include "seal/seal.h"
#include "text/markup_escape.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::copyFixture;
using testing::expectValidJson;
using testing::expectValidXml;
using testing::fixtureTranscript;
using testing::ProcessResult;
using testing::readFile;
using testing::replaceFirst;
using testing::runProcess;
using testing::runTool;
using testing::ScratchDir;

// Grades copies of the stored runs and reads the results back with validators, a TAP parser and
// plain searches. HostileClass sets up one class of six students whose folder names or files are
// made to cause trouble, and its two tests write their outputs beside the class folder, so that
// these are not graded themselves. The tests without a fixture call the JSON string writer and the
// page writer directly, or run grade and check on single submissions.
const std::string kSchemas = std::string(GRADE_SCHEMA_DIR);

// These three become folder names, so they may hold any byte except a slash and NUL.
const std::string kMarkupName = "<img src=x onerror=alert(1)>";
// A spreadsheet takes a cell that starts with = as a formula; the comma and the quotes also force
// the CSV field to be quoted.
const std::string kFormulaName = "=cmd|' -C calc'!A0,\"x\"";
// The byte 0xe9 followed by a space is not valid UTF-8, ESC starts a terminal sequence, and the #
// and the line break would cut a TAP line short if they were copied as they are.
const std::string kBrokenName = "caf\xe9 \x1b[2J # not ok 99\nnext line";

class HostileClass : public ::testing::Test {
  protected:
    // Leaves six folders: four whole runs under awkward names, one with an empty submission that
    // cannot be opened, and one that opens but contradicts itself.
    void SetUp() override {
        const fs::path cls = dir_.path() / "class";
        copyFixture("none", cls / kMarkupName);
        copyFixture("keep-suppressed", cls / kFormulaName);
        copyFixture("wrong-level-tag", cls / kBrokenName);
        copyFixture("crash-child", cls / "Ann \"Quote\" Lee_4711_assignsubmission_file");
        copyFixture("none", cls / "empty");
        dir_.write("class/empty/submission.bin", "");
        copyFixture("none", cls / "edited");
        const std::string patch = readFile(cls / "edited" / "PATCH_HERE" / "p1.diff") + "edited";
        // The patch has just been changed, so the submission must be sealed again under the new
        // patch's key. It then opens, but its transcript claims 9 where its lines give 277, which
        // makes this student inconsistent rather than unreadable.
        const SubmissionKey key = deriveSubmissionKey(patch);
        dir_.write("class/edited/PATCH_HERE/p1.diff", patch);
        dir_.write("class/edited/submission.bin",
                   sealReport(replaceFirst(fixtureTranscript("none"), "HAR RES: 277", "HAR RES: 9"),
                              key.data(), kSubmissionKeyLength, kSubmissionIv.data()));
    }

    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    ScratchDir dir_;
};

TEST_F(HostileClass, EveryOutputValidatesAgainstItsFormat) {
    const auto run =
        runTool({"grade", "--csv", path("c.csv"), "--json", path("c.json"), "--junit",
                 path("c.xml"), "--tap", path("c.tap"), "--html", path("pages"), path("class")});
    // The class holds both an inconsistent submission, which alone would give 1, and one that does
    // not open, which gives 2; the command ends with 2.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");

    expectValidJson(kSchemas + "/class-report.schema.json", path("c.json"));
    const nlohmann::json document = nlohmann::json::parse(readFile(path("c.json")));
    ASSERT_EQ(document["students"].size(), 6u);

    expectValidXml(kSchemas + "/junit.xsd", path("c.xml"));

    // The parser's own count of tests and failures must match what we wrote.
    const ProcessResult tap = runProcess(
        {"/usr/bin/perl", "-MTAP::Parser", "-e",
         "my $p = TAP::Parser->new({source => $ARGV[0]}); while (my $r = $p->next) {}\n"
         "print join(' ', $p->version, $p->tests_planned, $p->tests_run, scalar($p->failed),\n"
         "  scalar($p->parse_errors)), \"\\n\"; print STDERR join(\"\\n\", $p->parse_errors);",
         path("c.tap")},
        "/");
    // The Perl script reads the stream to its end before it prints, because the parser's counts
    // are only complete then. It exits 0 even if tests in the stream failed, so another status
    // means that the script itself could not run.
    ASSERT_EQ(tap.exitStatus, 0) << tap.err;
    std::size_t tests = 0;
    std::size_t failed = 0;
    for (const nlohmann::json& student : document["students"]) {
        // One test for the student's verdict and one for each scored item: a student with n items
        // adds n + 1.
        tests += 1 + student["tests"].size();
        // The verdict marks-lost passes here, since the lost points already fail at the items
        // below; verdicts other than these two fail.
        failed +=
            student["verdict"] == "full-marks" || student["verdict"] == "marks-lost" ? 0u : 1u;
        for (const nlohmann::json& test : student["tests"]) {
            failed += test["score"] == test["max"] ? 0u : 1u;
        }
    }
    // The fields are the TAP version, tests planned, tests run, tests failed and parse errors. A
    // name that broke out of its line could add a result or a parse error and so upset these
    // counts.
    EXPECT_EQ(tap.out, "13 " + std::to_string(tests) + " " + std::to_string(tests) + " " +
                           std::to_string(failed) + " 0\n")
        << tap.err;
}

TEST_F(HostileClass, NamesFromStudentsStayTextInEveryFormat) {
    ASSERT_EQ(runTool({"grade", "--csv", path("c.csv"), "--junit", path("c.xml"), "--html",
                       path("pages"), path("class")})
                  .status,
              2);
    const std::string csv = readFile(path("c.csv"));
    // The name stands in two cells, each led by an apostrophe so that a spreadsheet takes it as
    // text; the field is quoted and its own quotes are doubled.
    EXPECT_NE(csv.find("\n\"'=cmd|' -C calc'!A0,\"\"x\"\"\",\"'=cmd|"), std::string::npos) << csv;
    EXPECT_EQ(csv.find(",=cmd"), std::string::npos);

    std::string pages;
    for (const fs::directory_entry& entry : fs::directory_iterator(path("pages"))) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789-_."),
                  std::string::npos)
            << "page file names are made of safe letters: " << name;
        if (name.ends_with(".html")) {
            pages += readFile(entry.path());
        }
    }
    EXPECT_EQ(pages.find("<img"), std::string::npos);
    EXPECT_NE(pages.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_EQ(pages.find("<script"), std::string::npos) << "the pages need no scripts";
    for (const char* fetching : {"<link", "<iframe", "url(", "@import"}) {
        EXPECT_EQ(pages.find(fetching), std::string::npos) << "the pages fetch nothing";
    }
    EXPECT_EQ(pages.find("href=\"http"), std::string::npos);
    EXPECT_EQ(pages.find('\x1b'), std::string::npos);
    EXPECT_NE(pages.find("caf\xef\xbf\xbd"), std::string::npos) << "a stray byte is replaced";
    EXPECT_NE(pages.find("Ann &quot;Quote&quot; Lee"), std::string::npos);

    const std::string xml = readFile(path("c.xml"));
    // XML 1.0 has no way to hold ESC, not even as a character reference, so it cannot be escaped
    // and has to go.
    EXPECT_EQ(xml.find('\x1b'), std::string::npos);
    EXPECT_NE(xml.find("name=\"&lt;img src=x onerror=alert(1)&gt;\""), std::string::npos);
}

// The class document writes its strings itself, as a JSON library would.
TEST(ClassJson, StringsAreWrittenAsAJsonLibraryWritesThem) {
    // Strings with a NUL inside need their length given, 13 and 24 here, or the constructor would
    // stop at the NUL. The stray bytes include an encoded surrogate (ED A0 80) and a value above
    // U+10FFFF (F4 90 80 80), which have the shape of UTF-8 but are not allowed in it.
    for (const std::string& text :
         {std::string(""), std::string("plain"), std::string("\"quoted\" \\ back"),
          std::string("tab\tline\nreturn\r\b\f"), std::string("nul \0 and \x1f \x7f", 13),
          std::string("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
          std::string("stray \xe9 \xc3 \xed\xa0\x80 \xf4\x90\x80\x80 end\xc3"),
          // A sequence broken after its start is one replacement, not one a byte.
          std::string("cut \xe3\xa1\0 \xf0\x9f\x98 \xe0\x80 \xc3\xc3\xa9 end\xf0\x9f", 24)}) {
        SCOPED_TRACE(text);
        std::string written;
        appendJsonString(written, text);
        // The arguments ask for no indentation and for non-ASCII text left unescaped; replace puts
        // U+FFFD where dump would otherwise throw on bad UTF-8.
        EXPECT_EQ(written, nlohmann::json(text).dump(-1, ' ', false,
                                                     nlohmann::json::error_handler_t::replace));
    }
}

// Rows are rendered ahead into a ring of a few slots each: a class many
// times the ring's size comes out whole and in order, whatever the threads.
// Another command's verdicts beside the marks: a column after the flags,
// its text escaped, a row it has no cell for left empty.
TEST(ClassOverview, ExtraColumnsStandAfterTheFlagsAsText) {
    std::vector<GradeRow> rows(2);
    rows[0].name = "ann";
    rows[0].id = "1";
    rows[1].name = "bo";
    rows[1].id = "2";
    ScratchDir dir;
    std::string error;
    ASSERT_TRUE(writeClassPages((dir.path() / "pages").string(), rows, 2,
                                {{"re-run <b>", {"agrees & <i>"}}}, error))
        << error;
    for (const char* page : {"0001-1.html", "0001-1.txt", "0002-2.html", "0002-2.txt"}) {
        EXPECT_TRUE(fs::exists(dir.path() / "pages" / page)) << page;
    }
    const std::string index = readFile(dir.path() / "pages" / "index.html");
    EXPECT_NE(index.find("<th>flags</th><th>re-run &lt;b&gt;</th></tr>"), std::string::npos);
    // Cuts out the table row that mentions the page: back from the name to the row's opening tag,
    // then up to but not including the closing one, so that the last cell ends the string.
    const auto rowOf = [&](const std::string& page) {
        const std::size_t start = index.rfind("<tr>", index.find(page));
        return index.substr(start, index.find("</tr>", start) - start);
    };
    EXPECT_TRUE(rowOf("0001-1.html").ends_with("<td>agrees &amp; &lt;i&gt;</td>"));
    const std::string second = rowOf("0002-2.html");
    std::size_t cells = 0;
    for (std::size_t at = second.find("<td"); at != std::string::npos;
         at = second.find("<td", at + 1)) {
        ++cells;
    }
    // The extra column has one cell for two rows, so the second row gets an empty one: the count
    // stays 8, where a skipped cell would give 7.
    EXPECT_EQ(cells, 8u) << second;
}

// A new folder is made beside its place and appears whole, however it is
// named; into a folder that is there, the pages go beside what it holds.
TEST(ClassPages, ANewFolderAppearsWholeAndAnOldOneKeepsItsOtherFiles) {
    std::vector<GradeRow> rows(1);
    rows[0].name = "ann";
    rows[0].id = "1";
    ScratchDir dir;
    std::string error;
    // A trailing slash, a parent folder that does not exist yet, and a path with a step back,
    // which ends up at deeper/again.
    for (const std::string name : {"pages/", "deeper/pages", "deeper/pages/../again"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeClassPages((dir.path() / name).string(), rows, 2, {}, error)) << error;
        const fs::path made = (dir.path() / name).lexically_normal();
        EXPECT_TRUE(fs::exists(made / "index.html") && fs::exists(made / "0001-1.html"));
    }
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
            left.push_back(entry.path().string());
        }
    }
    // The call to front is only evaluated when the expectation fails, that is, when the list has
    // an entry.
    EXPECT_TRUE(left.empty()) << left.front();
    dir.write("pages/notes.txt", "staff notes\n");
    ASSERT_TRUE(writeClassPages((dir.path() / "pages").string(), rows, 2, {}, error)) << error;
    EXPECT_EQ(readFile(dir.path() / "pages" / "notes.txt"), "staff notes\n");
}

// As a course's autograder: one submission, Gradescope's results.json.
TEST(Gradescope, ResultsOfOneSubmissionValidateAndAddUp) {
    ScratchDir dir;
    copyFixture("wrong-level-tag", dir.path() / "submission");
    const std::string results = (dir.path() / "results.json").string();
    const auto grade = runTool({"grade", "--gradescope", results, dir.path().string()});
    EXPECT_EQ(grade.status, 0) << grade.err;
    expectValidJson(kSchemas + "/gradescope-results.schema.json", results);
    const nlohmann::json document = nlohmann::json::parse(readFile(results));
    // Of 554 points 72 are missing, which agrees with 5/6 for each of the 36 delivered pairs on
    // both sides: 36 * 2 = 72.
    EXPECT_EQ(document["score"], 482);
    // The submission's own folder, as Gradescope hands it over, is that one
    // student.
    const std::string single = (dir.path() / "single.json").string();
    EXPECT_EQ(
        runTool({"grade", "--gradescope", single, (dir.path() / "submission").string()}).status, 0);
    EXPECT_EQ(readFile(single), readFile(results));
    int visible = 0;
    for (const nlohmann::json& test : document["tests"]) {
        // Tests that are not visible count as 0, so the points a student can see must make up the
        // full score on their own.
        visible += test["visibility"] == "visible" ? test["score"].get<int>() : 0;
    }
    EXPECT_EQ(visible, 482) << "the tests add up to the score";
    EXPECT_EQ(document["tests"][0]["max_score"], 1);
    // The run was made off the course's machine: said to the student in
    // their words, the staff's wording left out.
    EXPECT_EQ(document["tests"].back()["name"], "about this run");
    EXPECT_EQ(document["tests"].back()["output"],
              "this run was not made on the course's kernel: its ksum line is empty, so no "
              "kernel image was summed");
    EXPECT_EQ(document.dump().find("ksum-empty"), std::string::npos);

    const std::string fromCheck = (dir.path() / "check.json").string();
    const auto check = runTool(
        {"check", "--patch", (dir.path() / "submission" / "PATCH_HERE" / "p1.diff").string(),
         "--gradescope", fromCheck, (dir.path() / "submission" / "submission.bin").string()});
    EXPECT_EQ(check.status, 0) << check.err;
    expectValidJson(kSchemas + "/gradescope-results.schema.json", fromCheck);
    EXPECT_EQ(nlohmann::json::parse(readFile(fromCheck))["score"], 482);

    // A results file is written even when the submission cannot be graded: the status is 2, but
    // the earlier file is replaced by a valid one with score 0.
    dir.write("submission/submission.bin", "");
    EXPECT_EQ(runTool({"grade", "--gradescope", results, dir.path().string()}).status, 2);
    expectValidJson(kSchemas + "/gradescope-results.schema.json", results);
    EXPECT_EQ(nlohmann::json::parse(readFile(results))["score"], 0);
}

// check's JSON by its schema, with the likely causes the text shows.
TEST(CheckJson, FollowsItsSchemaAndNamesTheLikelyCauses) {
    ScratchDir dir;
    for (const auto& [name, firstCause] : std::vector<std::pair<std::string, std::string>>{
             {"none", ""},
             {"crash-child", "children-killed"},
             {"keep-suppressed", "level-comparison-missing"}}) {
        SCOPED_TRACE(name);
        const fs::path folder = dir.path() / name;
        copyFixture(name, folder);
        const std::string patch = (folder / "PATCH_HERE" / "p1.diff").string();
        const std::string submission = (folder / "submission.bin").string();
        const testing::ToolRun json = runTool({"check", "--patch", patch, "--json", submission});
        ASSERT_EQ(json.status, 0) << json.err;
        dir.write(name + ".json", json.out);
        expectValidJson(testing::schemaPath("check-report.schema.json"),
                        (dir.path() / (name + ".json")).string());
        const nlohmann::json causes = nlohmann::json::parse(json.out)["causes"];
        if (firstCause.empty()) {
            EXPECT_TRUE(causes.empty()) << causes.dump();
            continue;
        }
        ASSERT_FALSE(causes.empty());
        EXPECT_EQ(causes[0]["key"], firstCause);
        const testing::ToolRun text = runTool({"check", "--patch", patch, submission});
        // The text must list as number 1 the same sentence that the JSON puts first, so both
        // formats agree on the likeliest cause.
        EXPECT_NE(text.out.find("Likely causes (most likely first, each with what points to it)\n"
                                "  1. " +
                                causes[0]["cause"].get<std::string>()),
                  std::string::npos)
            << text.out;
    }
}

} // namespace
} // namespace proclog
