// The fixture class: independent implementations of the facility in their
// own styles and copies of some, disguised as students disguise them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "scratch_dir.h"
#include "similar/compare.h"

namespace proclog::similar {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Independent: ann bob cat dan eve fay. Copies: gus (ann, renamed and
// comments rewritten), hal (ann, reordered, reformatted, moved), ivy (bob,
// dead code, a loop rewritten, literals changed), jon (cat, renamed,
// reordered, loops rewritten), kim (dan, exactly), leo (fay, renamed, dead
// code, moved).
const std::set<std::pair<std::string, std::string>> kCopies = {
    {"ann", "gus"}, {"ann", "hal"}, {"gus", "hal"}, {"bob", "ivy"},
    {"cat", "jon"}, {"dan", "kim"}, {"fay", "leo"}};

std::vector<std::string> studentNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(SIMILAR_CLASS_DIR)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Author> authorsOf(const std::map<std::string, std::string>& patches,
                              const std::vector<std::uint64_t>& base = {}) {
    std::vector<Author> authors;
    for (const auto& [name, patch] : patches) {
        Author& author = authors.emplace_back();
        author.id = author.name = name;
        readAuthorPatch(author, patch, WinnowSettings{}, Handout{base, {}});
    }
    return authors;
}

std::map<std::string, std::string> fixturePatches() {
    std::map<std::string, std::string> patches;
    for (const std::string& name : studentNames()) {
        patches[name] = readFile(fs::path(SIMILAR_CLASS_DIR) / name / "p1.diff");
    }
    return patches;
}

CompareSettings everyPair() {
    CompareSettings settings;
    settings.minScore = 0;
    return settings;
}

using Scores = std::map<std::pair<std::string, std::string>, std::pair<double, double>>;
Scores scoresOf(const std::vector<Author>& authors, const Comparison& comparison) {
    Scores scores;
    for (const Pair& pair : comparison.pairs) {
        scores[{authors[pair.a].name, authors[pair.b].name}] = {pair.scoreA, pair.scoreB};
    }
    return scores;
}

TEST(FixtureClass, EveryDisguisedCopyRanksAboveEveryIndependentPair) {
    const std::vector<Author> authors = authorsOf(fixturePatches());
    const Comparison comparison = compareAuthors(authors, everyPair());
    std::set<std::pair<std::string, std::string>> copiesSeen;
    bool independentSeen = false;
    double lowestCopy = 1;
    double highestIndependent = 0;
    for (const Pair& pair : comparison.pairs) {
        const std::pair names{authors[pair.a].name, authors[pair.b].name};
        const bool copy = kCopies.contains(names);
        EXPECT_FALSE(copy && independentSeen) << names.first << "/" << names.second;
        independentSeen = independentSeen || !copy;
        if (copy) {
            copiesSeen.insert(names);
            lowestCopy = std::min(lowestCopy, std::min(pair.scoreA, pair.scoreB));
        } else {
            highestIndependent = std::max(highestIndependent, std::max(pair.scoreA, pair.scoreB));
            EXPECT_LT(std::max(pair.scoreA, pair.scoreB), 0.3)
                << names.first << "/" << names.second;
        }
        EXPECT_EQ(pair.exact, names.first == "dan" && names.second == "kim");
    }
    EXPECT_EQ(copiesSeen, kCopies);
    // Even the lower side of every copy is far above what independents share.
    EXPECT_GE(lowestCopy, 3 * highestIndependent);

    ASSERT_EQ(comparison.clusters.size(), 1u);
    std::vector<std::string> cluster;
    for (const std::size_t a : comparison.clusters[0].authors) {
        cluster.push_back(authors[a].name);
    }
    EXPECT_EQ(cluster, (std::vector<std::string>{"ann", "gus", "hal"}));
}

// The lines every patch has (the table, the Makefile, the declarations)
// weigh next to nothing: taken out of every patch, no pair's score moves
// by more than a few points, and two patches of nothing else are no copy.
TEST(FixtureClass, BoilerplateEveryPatchSharesAddsNothing) {
    std::map<std::string, std::string> patches = fixturePatches();
    const std::vector<Author> authors = authorsOf(patches);
    const Scores with = scoresOf(authors, compareAuthors(authors, everyPair()));
    for (auto& [name, patch] : patches) {
        // The new .c file is the last one of each patch.
        const std::size_t own = patch.rfind("diff -ruN a/");
        patch = patch.substr(own);
    }
    const std::vector<Author> bare = authorsOf(patches);
    const Scores without = scoresOf(bare, compareAuthors(bare, everyPair()));
    for (const auto& [names, scores] : with) {
        const auto other = without.find(names);
        const std::pair<double, double> bareScores =
            other == without.end() ? std::pair{0.0, 0.0} : other->second;
        EXPECT_NEAR(scores.first, bareScores.first, 0.04) << names.first << "/" << names.second;
        EXPECT_NEAR(scores.second, bareScores.second, 0.04) << names.first << "/" << names.second;
    }

    std::map<std::string, std::string> withTables = fixturePatches();
    const std::string table =
        withTables["ann"].substr(0, withTables["ann"].find("diff -ruN a/kernel/Makefile"));
    withTables["x"] = withTables["y"] = table;
    const std::vector<Author> tables = authorsOf(withTables);
    const Scores some = scoresOf(tables, compareAuthors(tables, everyPair()));
    ASSERT_TRUE(some.contains({"x", "y"}));
    EXPECT_LT(std::max(some.at({"x", "y"}).first, some.at({"x", "y"}).second), 0.1);
}

TEST(FixtureClass, BaseCodeMatchesNoOne) {
    const std::map<std::string, std::string> patches = fixturePatches();
    const std::vector<std::uint64_t> base = [&] {
        std::vector<std::uint64_t> hashes =
            kgramHashes(tokenize(parsePatch(patches.at("ann"))), WinnowSettings{}.k);
        std::sort(hashes.begin(), hashes.end());
        return hashes;
    }();
    const std::vector<Author> authors = authorsOf(patches, base);
    const Scores scores = scoresOf(authors, compareAuthors(authors, everyPair()));
    // What gus and hal took from ann was the handout now: it counts for no one.
    EXPECT_FALSE(scores.contains({"ann", "gus"}));
    EXPECT_FALSE(scores.contains({"gus", "hal"}));
    EXPECT_TRUE(scores.contains({"bob", "ivy"}));
}

TEST(FixtureClass, AnArchiveIsMatchedAgainstButNotWithinItself) {
    std::vector<Author> authors = authorsOf(fixturePatches());
    for (Author& author : authors) {
        if (author.name == "ann" || author.name == "hal") {
            author.source = "2025";
        }
    }
    const Comparison comparison = compareAuthors(authors, CompareSettings{});
    std::set<std::pair<std::string, std::string>> withArchive;
    for (const Pair& pair : comparison.pairs) {
        EXPECT_FALSE(authors[pair.a].archived() && authors[pair.b].archived());
        if (authors[pair.a].archived() || authors[pair.b].archived()) {
            withArchive.insert({authors[pair.a].name, authors[pair.b].name});
        }
    }
    EXPECT_EQ(withArchive,
              (std::set<std::pair<std::string, std::string>>{{"ann", "gus"}, {"gus", "hal"}}));
}

// A patch that repeats one line many thousand times: its few fingerprints
// recur at every line, and a region per pair of places would never end.
TEST(FixtureClass, RepeatedCodeGivesFewRegions) {
    std::string body;
    for (int i = 0; i < 20000; ++i) {
        body += "+\tx = y + 1;\n";
    }
    const std::string patch = "--- a/k.c\n+++ b/k.c\n@@ -0,0 +1,20000 @@\n" + body;
    const std::vector<Author> authors = authorsOf({{"x", patch}, {"y", patch}, {"z", ""}});
    const Comparison comparison = compareAuthors(authors, everyPair());
    ASSERT_FALSE(comparison.pairs.empty());
    EXPECT_TRUE(comparison.pairs[0].exact);
    EXPECT_LE(comparison.pairs[0].regions.size(), 64u);
}

// The handout handed in unchanged by most of a class is no ring of copies.
TEST(FixtureClass, ExactCopiesOfWhatEveryoneHandsInPairNoOne) {
    std::map<std::string, std::string> patches = fixturePatches();
    for (int i = 1; i <= 10; ++i) {
        patches["p" + std::to_string(i)] = patches.at("eve");
    }
    // Eleven hand it in, more than the limit of ten; dan and kim still pair.
    const std::vector<Author> authors = authorsOf(patches);
    for (const Pair& pair : compareAuthors(authors, everyPair()).pairs) {
        EXPECT_EQ(pair.exact, authors[pair.a].name == "dan" && authors[pair.b].name == "kim")
            << authors[pair.a].name << "/" << authors[pair.b].name;
    }
}

} // namespace
} // namespace proclog::similar
