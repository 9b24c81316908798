// The harder fixture class: one handout every patch starts from, students
// who solved it apart (two pairs of them alike, as the obvious solution
// is), copies disguised as students disguise them, one of last year's
// student, and a section of seven where four hand in one code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "scratch_dir.h"
#include "similar/compare.h"

namespace proclog::similar {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

const fs::path kHard = SIMILAR_HARD_DIR;

using Names = std::pair<std::string, std::string>;

// Honest: ada ben cai dee eli fox, and gia hugo (and pam last year), ian
// jade, who wrote the short idiomatic solution alike. Copies: kai (ada,
// every statement touched), lux (ben, helpers inlined, a for turned into
// a while, ifs inverted), max (cai, a switch turned into a table lookup,
// helpers split out), ned (last year's oli, reordered, a goto turned into
// if/else, a while into a for).
const std::set<Names> kCopies = {{"ada", "kai"}, {"ben", "lux"}, {"cai", "max"}, {"ned", "oli"}};

Handout theHandout() {
    Handout handout;
    addToHandout(handout, parsePatch(readFile(kHard / "handout.diff")), WinnowSettings{});
    return handout;
}

void addFolder(const fs::path& folder, const std::string& source, std::vector<Author>& authors) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const Handout handout = theHandout();
    for (const std::string& name : names) {
        Author& author = authors.emplace_back();
        author.id = author.name = name;
        author.source = source;
        readAuthorPatch(author, readFile(folder / name / "p1.diff"), WinnowSettings{}, handout);
    }
}

Names namesOf(const std::vector<Author>& authors, const Pair& pair) {
    return std::minmax(authors[pair.a].name, authors[pair.b].name);
}

TEST(HardClass, ASectionOfSevenNamesItsRingOfFour) {
    std::vector<Author> authors;
    addFolder(kHard / "section", "", authors);
    const Comparison comparison = compareAuthors(authors, CompareSettings{});
    ASSERT_EQ(comparison.clusters.size(), 1u);
    EXPECT_TRUE(comparison.clusters[0].ring);
    std::set<std::string> ring;
    for (const std::size_t a : comparison.clusters[0].authors) {
        ring.insert(authors[a].name);
    }
    EXPECT_EQ(ring, (std::set<std::string>{"sam", "tia", "uma", "vic"}));
    for (const Pair& pair : comparison.pairs) {
        EXPECT_TRUE(ring.contains(authors[pair.a].name) && ring.contains(authors[pair.b].name))
            << authors[pair.a].name << "/" << authors[pair.b].name;
    }
}

// Twelve of this year hand in the section's ring of four, three times
// each, more than --common (10) hold: last year's 20 honest solutions (the
// independent students of both fixture classes) never wrote it, so it is
// no idiom and the ring is named.
TEST(HardClass, ARingLargerThanTheCommonLimitIsSeenAgainstAnArchive) {
    const Handout handout = theHandout();
    std::vector<Author> authors;
    const auto add = [&](const std::string& name, const std::string& source,
                         const std::string& patch) {
        Author& author = authors.emplace_back();
        author.id = author.name = name;
        author.source = source;
        readAuthorPatch(author, patch, WinnowSettings{}, handout);
    };
    for (int i = 0; i < 12; ++i) {
        const char* const copied[] = {"sam", "tia", "uma", "vic"};
        // A comment of its own, so that no two are the same patch whole.
        add("ring" + std::to_string(i), "",
            readFile(kHard / "section" / copied[i % 4] / "p1.diff") + "+/* " + std::to_string(i) +
                " */\n");
    }
    const std::size_t thisYear = authors.size();
    for (const char* name : {"ann", "bob", "cat", "dan", "eve", "fay"}) {
        add(name, "2025", readFile(fs::path(SIMILAR_CLASS_DIR) / name / "p1.diff"));
    }
    for (const char* name :
         {"ada", "ben", "cai", "dee", "eli", "fox", "gia", "hugo", "ian", "jade"}) {
        add(name, "2025", readFile(kHard / "class" / name / "p1.diff"));
    }
    for (const char* name : {"oli", "pam", "quinn", "rae"}) {
        add(name, "2025", readFile(kHard / "2025" / name / "p1.diff"));
    }
    const Comparison comparison = compareAuthors(authors, CompareSettings{});
    ASSERT_EQ(comparison.clusters.size(), 1u);
    EXPECT_TRUE(comparison.clusters[0].ring);
    EXPECT_EQ(comparison.clusters[0].authors.size(), thisYear);
    EXPECT_TRUE(std::all_of(comparison.clusters[0].authors.begin(),
                            comparison.clusters[0].authors.end(),
                            [&](std::size_t a) { return a < thisYear; }));

    // Alone, what all twelve hold is what everyone writes: only the three
    // handing in one disguise each are seen together.
    authors.resize(thisYear);
    for (const Cluster& cluster : compareAuthors(authors, CompareSettings{}).clusters) {
        EXPECT_EQ(cluster.authors.size(), 3u);
    }
}

// Every copy pair above every other pair; the table staff would read, with
// the smallest margin, printed.
TEST(HardClass, EveryCopyRanksAboveEveryOtherPair) {
    std::vector<Author> authors;
    addFolder(kHard / "class", "", authors);
    addFolder(kHard / "2025", "2025", authors);
    CompareSettings settings;
    settings.minScore = 0;
    const Comparison comparison = compareAuthors(authors, settings);
    double lowestCopy = 1;
    double highestOther = 0;
    std::set<Names> copiesSeen;
    bool otherSeen = false;
    for (const Pair& pair : comparison.pairs) {
        const Names names = namesOf(authors, pair);
        const double score = std::max(pair.scoreA, pair.scoreB);
        const bool copy = kCopies.contains(names);
        if (copy || (!otherSeen && copiesSeen.size() < kCopies.size())) {
            std::printf("  %-4s %3.0f%% %3.0f%%  %s / %s\n", copy ? "copy" : "", pair.scoreA * 100,
                        pair.scoreB * 100, names.first.c_str(), names.second.c_str());
        }
        EXPECT_FALSE(copy && otherSeen) << names.first << "/" << names.second;
        if (copy) {
            copiesSeen.insert(names);
            lowestCopy = std::min(lowestCopy, score);
        } else {
            otherSeen = true;
            highestOther = std::max(highestOther, score);
        }
    }
    EXPECT_EQ(copiesSeen, kCopies);
    std::printf("  lowest copy %.1f%%, highest other pair %.1f%%: margin %.1f points\n",
                lowestCopy * 100, highestOther * 100, (lowestCopy - highestOther) * 100);
    // Wide enough that no one idiom more or less turns a pair round.
    EXPECT_GE(lowestCopy - highestOther, 0.05);
}

} // namespace
} // namespace proclog::similar
