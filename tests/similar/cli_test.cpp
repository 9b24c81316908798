// proclog-grade similar as staff run it: the outputs, hostile names and
// patches that cannot be compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "json_schema.h"
#include "scratch_dir.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDir;

// Holds what one run leaves behind: the exit status and the full text of both streams, so a test
// can check them separately.
struct ToolRun {
    int status;
    std::string out, err;
};

// Runs the tool inside the test process, with string streams in place of the real output. Since
// args is taken by value, the insertion leaves the caller's list alone. The fixed options come
// first, so a test that passes its own --jobs gives that option twice.
ToolRun similar(std::vector<std::string> args) {
    args.insert(args.begin(), {"proclog-grade", "similar", "--jobs", "4"});
    std::vector<const char*> argv;
    // These pointers refer to the strings in args, so the program words must be inserted before
    // this loop, and args must stay unchanged until the run returns.
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out, err;
    const int status = runGradeTool(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

void expectValidReport(const fs::path& document) {
    testing::expectValidJson(std::string(SIMILAR_SCHEMA_DIR) + "/similar-report.schema.json",
                             document.string());
}

std::string fixturePatch(const std::string& name) {
    return readFile(fs::path(SIMILAR_CLASS_DIR) / name / "p1.diff");
}

TEST(SimilarCommand, WritesTheTableCsvJsonAndLinkedPages) {
    ScratchDir dir;
    // The reference patch is given as the base, which is why the page checked below has handout
    // lines to fold.
    const ToolRun run =
        similar({"--csv", (dir.path() / "pairs.csv").string(), "--json",
                 (dir.path() / "pairs.json").string(), "--html", (dir.path() / "pages").string(),
                 "--base", SIMILAR_REFERENCE_PATCH, SIMILAR_CLASS_DIR});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.out.find(
            "   1    100%    100%      36/36       36/36       81  dan / kim  (exact copy)\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Cluster 1 (a ring: every two of its 3 alike): ann gus hal\n"),
              std::string::npos)
        << run.out;

    const std::string csv = dir.read("pairs.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "rank,a_id,a_name,a_source,b_id,b_name,b_source,exact,score_a,score_b,shared,"
              "lines_a,lines_b,longest,cluster,weight,own_lines_a,own_lines_b,whole");
    // The two empty fields are the sources of dan and kim, who both belong to the current class
    // and not to an archive.
    EXPECT_NE(csv.find("\n1,dan,dan,,kim,kim,,yes,1.000,1.000,"), std::string::npos) << csv;
    expectValidReport(dir.path() / "pairs.json");

    const std::string index = dir.read("pages/index.html");
    EXPECT_NE(index.find("<a href=\"pair-0001.html\">1</a>"), std::string::npos);
    EXPECT_NE(index.find("Staff only"), std::string::npos);
    // Region 1 of each side is coloured alike and links to its twin.
    const std::string page = dir.read("pages/pair-0002.html");
    for (const char* link : {" id=\"a1\" href=\"#b1\"", " id=\"b1\" href=\"#a1\""}) {
        const std::size_t at = page.find(link);
        ASSERT_NE(at, std::string::npos) << link << "\n" << page;
        // Both searches run backwards from the link. If they stop at the same place, the nearest
        // opening anchor is also one with class m0, so the link and the colour belong to the same
        // tag.
        EXPECT_EQ(page.rfind("<a class=\"line m0", at), page.rfind("<a ", at)) << link;
    }
    // The reference's lines each patch holds are folded away.
    EXPECT_NE(page.find("lines of the handout</summary>"), std::string::npos) << page;
    // The fixture class has seven copied pairs: three among ann, gus and hal, then bob/ivy,
    // cat/jon, dan/kim and fay/leo. An eighth page would mean an independent pair passed the
    // default minimum score.
    EXPECT_TRUE(dir.exists("pages/pair-0007.html"));
    EXPECT_FALSE(dir.exists("pages/pair-0008.html"));
}

const std::string kMarkupName = "<img src=x onerror=alert(1)>";
// The leading equals sign makes a spreadsheet read the cell as a formula, while the comma and the
// double quotes test the CSV quoting.
const std::string kFormulaName = "=cmd|' -C calc'!A0,\"x\"";
// The byte e9 followed by a space is not valid UTF-8. The name also carries a terminal escape and
// a line break, which could otherwise split a table row in two.
const std::string kBrokenName = "caf\xe9 \x1b[2J # not ok 99\nnext line";

TEST(SimilarCommand, HostileNamesStayTextAndBadPatchesAreReportedWhileTheClassGoesOn) {
    ScratchDir dir;
    // The name becomes a folder name as it stands, so it may hold any byte the file system takes,
    // but no slash.
    const auto student = [&](const std::string& name, const std::string& patch) {
        dir.write("class/" + name + "/submission.bin", "");
        dir.write("class/" + name + "/p1.diff", patch);
    };
    student(kMarkupName, fixturePatch("ann"));
    student(kFormulaName, fixturePatch("gus"));
    student(kBrokenName, fixturePatch("hal"));
    for (const char* other : {"bob", "cat", "eve", "fay"}) {
        student(other, fixturePatch(other));
    }
    // The next four students each fail differently: text without diff headers, a file of no bytes,
    // a binary change, and a folder with no patch file.
    student("plain-c", "int main(void) { return 0; }\n");
    student("empty", "");
    student("binary", "diff --git a/x.bin b/x.bin\nBinary files a/\x1b[2Jx.bin and b/\x1b[2Jx.bin "
                      "differ\n");
    dir.write("class/no-patch/submission.bin", "");

    const ToolRun run = similar({"--csv", (dir.path() / "pairs.csv").string(), "--json",
                                 (dir.path() / "pairs.json").string(), "--html",
                                 (dir.path() / "pages").string(), (dir.path() / "class").string()});
    // Status 1 goes with a finished run that had to leave some patches out; the reports are still
    // written and are checked below.
    EXPECT_EQ(run.status, 1) << run.err;
    // The leading line break ties each message to the start of a line. The escape byte in the
    // binary file's name must come out as the four visible characters \x1b.
    for (const char* line : {"\nplain-c: not a unified diff\n", "\nempty: empty patch\n",
                             "\nbinary: binary hunk in \\x1b[2Jx.bin\n", "\nno-patch: no patch"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    EXPECT_NE(run.out.find("caf\\xe9 \\x1b[2J # not ok 99\\nnext line"), std::string::npos);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_NE(run.out.find("Cluster 1 (a ring: every two of its 3 alike): "), std::string::npos)
        << run.out;

    const std::string csv = dir.read("pairs.csv");
    // An apostrophe goes before the equals sign, the cell is wrapped in quotes, and each inner
    // quote is doubled, so "x" turns into ""x"".
    EXPECT_NE(csv.find(",\"'=cmd|' -C calc'!A0,\"\"x\"\"\","), std::string::npos) << csv;
    for (const std::string page : {"pages/index.html", "pages/pair-0001.html"}) {
        const std::string html = dir.read(page);
        EXPECT_EQ(html.find("<img"), std::string::npos) << page;
        EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << page;
    }
    expectValidReport(dir.path() / "pairs.json");
    // JSON must be valid UTF-8, so the stray byte becomes the replacement character ef bf bd,
    // while the escape and the line break are written as JSON escapes.
    EXPECT_NE(dir.read("pairs.json").find("\"caf\xef\xbf\xbd \\u001b[2J # not ok 99\\nnext line\""),
              std::string::npos);
}

// Last year's class as kept: patches alone, named by the folder and the
// archive's own name, whatever path was typed.
TEST(SimilarCommand, AnArchiveOfPatchesAloneIsNamedByItsFolder) {
    ScratchDir dir;
    for (const char* name : {"ann", "bob", "cat"}) {
        dir.write(std::string("class/") + name + "/submission.bin", "");
        dir.write(std::string("class/") + name + "/p1.diff", fixturePatch(name));
    }
    // The two archived patches lie at different depths, hal's directly in the student's folder and
    // eve's one folder further down. Neither has a submission beside it.
    dir.write("old/2025/hal/p1.diff", fixturePatch("hal"));
    dir.write("old/2025/eve/PATCH_HERE/p1.diff", fixturePatch("eve"));
    // Appending an empty component leaves a trailing slash, so the last part of the typed path is
    // empty and the name 2025 has to come from the part before it.
    const ToolRun run = similar({"--archive", (dir.path() / "old" / "2025" / "").string(), "--html",
                                 (dir.path() / "pages").string(), (dir.path() / "class").string()});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("  ann / hal (2025)  "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(dir.path().string()), std::string::npos) << run.out;
    EXPECT_NE(dir.read("pages/pair-0001.html").find("B: hal (2025)</h2>"), std::string::npos);
}

// Every id of a page once, so that each region's link lands on one place.
void expectUniqueIds(const std::string& html) {
    std::set<std::string> ids;
    for (std::size_t at = html.find(" id=\""); at != std::string::npos;
         at = html.find(" id=\"", at + 1)) {
        // Five is the length of the searched text, from its blank to its opening quote. With a
        // match at 10 and the id a1, the id starts at 15 and its closing quote is at 17, giving
        // two characters.
        const std::size_t from = at + 5;
        const std::string id = html.substr(from, html.find('"', from) - from);
        EXPECT_TRUE(ids.insert(id).second) << id;
    }
}

// A disguised copy's page: the handout folded even where a region spans
// it, the code alike only in canonical form marked, the rest not.
TEST(SimilarCommand, PagesFoldTheHandoutAndMarkCanonicalMatches) {
    ScratchDir dir;
    const std::string hard = SIMILAR_HARD_DIR;
    const ToolRun run = similar({"--base", hard + "/handout.diff", "--archive", hard + "/2025",
                                 "--html", (dir.path() / "pages").string(), hard + "/class"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::size_t line = run.out.find("  ada / kai");
    ASSERT_NE(line, std::string::npos) << run.out;
    // The row starts after the last line break before the names, and its first four characters
    // hold the right-aligned rank. The conversion skips the blanks, so "   1" gives 1 and the page
    // name pair-0001.html.
    const std::size_t rank = std::stoul(run.out.substr(run.out.rfind('\n', line) + 1, 4));
    char name[32];
    std::snprintf(name, sizeof name, "pages/pair-%04zu.html", rank);
    const std::string page = dir.read(name);
    EXPECT_NE(page.find("38 lines of the handout</summary>"), std::string::npos) << page;
    EXPECT_NE(page.find(" canon\""), std::string::npos);
    EXPECT_NE(page.find(" id=\"a1\" href=\"#b1\""), std::string::npos);
    expectUniqueIds(page);
    expectUniqueIds(dir.read("pages/pair-0001.html"));
    // A side colours the lines the table says the pair rests on, not every
    // line a canonical form's region spans.
    const std::string sideA = page.substr(0, page.find("<h2>B: "));
    std::size_t coloured = 0;
    for (std::size_t at = sideA.find("<a class=\"line m"); at != std::string::npos;
         at = sideA.find("<a class=\"line m", at + 1)) {
        ++coloured;
    }
    const std::string row = run.out.substr(run.out.rfind('\n', line) + 1, line);
    // The blanks and the slash fix both ends of the number: a count of 36 looks for "  36/", which
    // neither 136/ nor 360/ contains.
    EXPECT_NE(row.find("  " + std::to_string(coloured) + "/"), std::string::npos)
        << coloured << " in " << row;
}

TEST(SimilarCommand, RefusesWhatItCannotUse) {
    ScratchDir dir;
    dir.write("not-a-diff", "int x;\n");
    // A plain file stands where the --html case below needs a parent folder, so the pages folder
    // cannot be created.
    dir.write("file", "");
    // Status 2 goes with paths that cannot be read, parsed or created, and 64, the customary usage
    // error, with options that are wrong in themselves, such as two reports both sent to standard
    // output.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {{(dir.path() / "missing").string()}, 2, "missing"},
        {{"--base", (dir.path() / "not-a-diff").string(), SIMILAR_CLASS_DIR},
         2,
         "not-a-diff: not a unified diff"},
        {{"--archive", (dir.path() / "missing").string(), SIMILAR_CLASS_DIR}, 2, "missing"},
        {{"--csv", "-", "--json", "-", SIMILAR_CLASS_DIR}, 64, "standard output"},
        {{"--html", (dir.path() / "file" / "pages").string(), SIMILAR_CLASS_DIR}, 2, "cannot make"},
        {{"--min-score", "101", SIMILAR_CLASS_DIR}, 64, "min-score"},
        {{"--jobs", "5000", SIMILAR_CLASS_DIR}, 64, "jobs"},
    };
    for (const auto& c : cases) {
        const ToolRun run = similar(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace proclog
