// The feedback pages in a real browser: they render whole, and the grid's
// colours follow the scores, counted in the pixels of a screenshot.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures.h"
#include "outputs/html.h"
#include "scratch_dir.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::copyFixture;
using testing::ProcessResult;
using testing::runProcess;
using testing::runTool;
using testing::ScratchDir;

constexpr const char* kChromium = "/usr/bin/chromium";

// Headless, offline and with a profile of its own, as a test must run it.
ProcessResult chromium(const ScratchDir& dir, const std::vector<std::string>& what,
                       const fs::path& page) {
    std::vector<std::string> argv = {kChromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--hide-scrollbars",
                                     "--force-color-profile=srgb",
                                     "--user-data-dir=" + (dir.path() / "profile").string()};
    if (getuid() == 0) {
        argv.push_back("--no-sandbox"); // chromium refuses to run its sandbox as root
    }
    argv.insert(argv.end(), what.begin(), what.end());
    argv.push_back("file://" + page.string());
    return runProcess(argv, dir.path(), {}, std::chrono::seconds(90));
}

// Pixels of each colour, by the test's own PNG reader.
std::vector<long> countColours(const fs::path& png, const std::vector<std::string>& colours) {
    std::vector<std::string> argv = {std::string(GRADE_TEST_DIR) + "/png_colours", png.string()};
    argv.insert(argv.end(), colours.begin(), colours.end());
    const ProcessResult run = runProcess(argv, "/");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<long> counts;
    std::istringstream lines(run.out);
    for (long count = 0; lines >> count;) {
        counts.push_back(count);
    }
    return counts;
}

// The page's palette: all points kept green, none red, some lost amber.
const std::string kAll = "46,125,50";
const std::string kNone = "198,40,40";
const std::string kSomeLost = "214,140,0";

TEST(PageRender, GridColoursFollowTheScores) {
    ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps test installs chromium";
    ScratchDir dir;
    copyFixture("keep-suppressed", dir.path() / "class" / "leaky");
    copyFixture("wrong-level-tag", dir.path() / "class" / "tagged");
    ASSERT_EQ(runTool({"grade", "--html", (dir.path() / "pages").string(),
                       (dir.path() / "class").string()})
                  .status,
              0);
    struct Case {
        std::string page;
        std::string delivered;  // the colour of the 36 delivered cells of each side
        std::string suppressed; // and of the 28 suppressed ones
    };
    for (const Case& c :
         {Case{"0001-leaky.html", kAll, kNone}, Case{"0002-tagged.html", kSomeLost, kAll}}) {
        SCOPED_TRACE(c.page);
        const fs::path page = dir.path() / "pages" / c.page;
        const ProcessResult dom = chromium(dir, {"--dump-dom"}, page);
        ASSERT_EQ(dom.exitStatus, 0) << dom.err;
        EXPECT_NE(dom.out.find("<footer id=\"end\">"), std::string::npos) << "rendered whole";
        EXPECT_NE(dom.out.find("id=\"grid-library\""), std::string::npos);
        EXPECT_NE(dom.out.find("id=\"grid-harness\""), std::string::npos);

        const fs::path png = dir.path() / (c.page + ".png");
        const ProcessResult shot =
            chromium(dir, {"--screenshot=" + png.string(), "--window-size=1200,900"}, page);
        ASSERT_EQ(shot.exitStatus, 0) << shot.err;
        const std::vector<long> counts = countColours(png, {c.delivered, c.suppressed});
        ASSERT_EQ(counts.size(), 2u);
        // 72 delivered cells against 56 suppressed ones (and one legend swatch).
        ASSERT_GT(counts[1], 0);
        const double ratio = double(counts[0]) / double(counts[1]);
        EXPECT_NEAR(ratio, 72.0 / 56.0, 0.1) << counts[0] << " : " << counts[1];
        EXPECT_GT(counts[0], 72 * 1000) << "each cell is a block of colour, not a speck";
    }
}

// On a class of full marks, red is a re-run that contradicts a claim: its
// badge, the row's mark and the count at the top, drawn where staff look.
TEST(PageRender, AContradictedClaimIsRedOnTheOverview) {
    ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps test installs chromium";
    ScratchDir dir;
    std::vector<GradeRow> rows(2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].name = rows[i].id = i == 0 ? "ann" : "bo";
        rows[i].opened = rows[i].consistent = true;
        rows[i].tallies = {Tally{277, 133}, Tally{277, 133}};
    }
    std::vector<long> red;
    std::vector<long> green;
    for (const CellStanding standing : {CellStanding::Confirms, CellStanding::Contradicts}) {
        OverviewColumn column{"re-run", {}};
        column.cells.push_back({"verified", "", {}, CellStanding::Confirms});
        column.cells.push_back({"re-run failed", "VERDICT 5: an oops", {}, standing});
        const fs::path page = dir.path() / ("index-" + std::to_string(red.size()) + ".html");
        dir.write(page.filename().string(), classIndexHtml(rows, {"a.html", "b.html"}, {column}));
        const fs::path png = dir.path() / (page.filename().string() + ".png");
        const ProcessResult shot =
            chromium(dir, {"--screenshot=" + png.string(), "--window-size=1400,900"}, page);
        ASSERT_EQ(shot.exitStatus, 0) << shot.err;
        const std::vector<long> counts = countColours(png, {kNone, kAll});
        ASSERT_EQ(counts.size(), 2u);
        red.push_back(counts[0]);
        green.push_back(counts[1]);
    }
    EXPECT_EQ(red[0], 0) << "nothing red where the re-run bears the claim out";
    // Two claims of full marks and one verified re-run are three green
    // badges; the red outweighs any one of them.
    ASSERT_GT(green[1], 0);
    EXPECT_GT(3 * red[1], green[1]) << red[1] << " red, " << green[1] << " green";
}

} // namespace
} // namespace proclog
