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

std::vector<std::uint64_t> handoutHashes() {
    std::vector<std::uint64_t> hashes =
        kgramHashes(tokenize(parsePatch(readFile(kHard / "handout.diff"))), WinnowSettings{}.k);
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

void addFolder(const fs::path& folder, const std::string& source, std::vector<Author>& authors) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::uint64_t> base = handoutHashes();
    for (const std::string& name : names) {
        Author& author = authors.emplace_back();
        author.id = author.name = name;
        author.source = source;
        readAuthorPatch(author, readFile(folder / name / "p1.diff"), WinnowSettings{}, base);
    }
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

} // namespace
} // namespace proclog::similar
