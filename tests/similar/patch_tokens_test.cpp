// Reading patches, the token normalisation and the winnowing guarantees.
#include <gtest/gtest.h>

#include <random>

#include "similar/fingerprints.h"

namespace proclog::similar {
namespace {

// Builds small unified diffs in memory and takes them through parsePatch, rawTokens, kgramHashes
// and winnow, the steps from a patch to comparable fingerprints, with patchDigest checked beside
// them. newFile writes a patch of added lines only, numbered from 1 by its head, and addedTexts
// and kindsOf flatten a result so that one comparison covers the whole patch. The first winnowing
// test skips the parser and draws its token streams from a seeded generator. No state passes from
// one test to the next.
std::string newFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string patch = "--- a/" + path + "\n+++ b/" + path + "\n@@ -0,0 +1," +
                        std::to_string(lines.size()) + " @@\n";
    for (const std::string& line : lines) {
        patch += "+" + line + "\n";
    }
    return patch;
}

// Flattens to path:number:text, so a line put in the wrong file, misnumbered or out of order fails
// the same comparison as a wrong text.
std::vector<std::string> addedTexts(const ParsedPatch& parsed) {
    std::vector<std::string> texts;
    for (const PatchFile& file : parsed.files) {
        for (const AddedLine& line : file.added) {
            texts.push_back(file.path() + ":" + std::to_string(line.number) + ":" + line.text);
        }
    }
    return texts;
}

TEST(PatchLines, TakesAddedLinesWithTheirFilesAndNumbers) {
    const std::string patch = "diff --git a/k/x.c b/k/x.c\n"
                              "index 1234567..89abcde 100644\n"
                              "--- a/k/x.c\t2024-01-01 00:00:00\n"
                              "+++ b/k/x.c\t2024-01-02 00:00:00\n"
                              "@@ -10,4 +10,5 @@ static int f(void)\n"
                              " context\n"
                              "-old\n"
                              "+++ an added line that looks like a header\n"
                              "+@@ -1 +1 @@ so does this one\r\n"
                              " \n"
                              "\\ No newline at end of file\n"
                              " end\n"
                              "--- a/k/gone.c\n"
                              "+++ /dev/null\n"
                              "@@ -1,1 +0,0 @@\n"
                              "-int gone;\n";
    const ParsedPatch parsed = parsePatch(patch);
    EXPECT_TRUE(parsed.problems.empty());
    EXPECT_EQ(addedTexts(parsed),
              (std::vector<std::string>{"k/x.c:11:++ an added line that looks like a header",
                                        "k/x.c:12:@@ -1 +1 @@ so does this one"}));
    ASSERT_EQ(parsed.files.size(), 2u);
    EXPECT_EQ(parsed.files[0].removed, std::vector<std::string>{"old"});
    // The new side is /dev/null, so the path has to come from the old side.
    EXPECT_EQ(parsed.files[1].path(), "k/gone.c");
    EXPECT_EQ(parsed.files[1].removed, std::vector<std::string>{"int gone;"});
}

// The head claims nine lines and one follows. Were the other eight still waited for, the header of
// two.c would be lost and its line booked under one.c; instead it ends the hunk and numbering
// starts again at 1.
TEST(PatchLines, AHeadThatPromisesMoreStopsAtTheNextFile) {
    const std::string patch =
        "--- a/one.c\n+++ b/one.c\n@@ -0,0 +1,9 @@\n+int one;\n" + newFile("two.c", {"int two;"});
    EXPECT_EQ(addedTexts(parsePatch(patch)),
              (std::vector<std::string>{"one.c:1:int one;", "two.c:1:int two;"}));
}

// Each patch yields exactly one problem. A problem does not discard the rest: the patch with a
// picture still gives the one added line of k.c. File headers without a hunk are as little a diff
// as plain C is.
TEST(PatchLines, ReportsWhatCannotBeCompared) {
    const struct {
        std::string patch;
        std::string problem;
        std::size_t added;
    } cases[] = {
        {"", "empty patch", 0},
        {" \n\t\r\n", "empty patch", 0},
        {"int main(void) { return 0; }\n", "not a unified diff", 0},
        {"--- a/x\n+++ b/x\n", "not a unified diff", 0},
        {"diff --git a/logo.png b/logo.png\nBinary files a/logo.png and b/logo.png differ\n" +
             newFile("k.c", {"int k;"}),
         "binary hunk in logo.png", 1},
        {"--- a/blob\n+++ b/blob\nGIT binary patch\nliteral 5\nMcmZ?wbYNfr\n",
         "binary hunk in blob", 0},
    };
    for (const auto& c : cases) {
        const ParsedPatch parsed = parsePatch(c.patch);
        EXPECT_EQ(parsed.problems, std::vector<std::string>{c.problem}) << c.patch;
        EXPECT_EQ(addedTexts(parsed).size(), c.added) << c.patch;
    }
}

// Reads the lines as one new file, so the way they are broken up can only matter through the
// tokens themselves.
std::vector<std::uint32_t> kindsOf(const std::vector<std::string>& lines) {
    return rawTokens(parsePatch(newFile("x.c", lines))).kinds;
}

// The disguises show what the kinds leave out: names, the values of literals, whether a literal is
// decimal, hex or a character, int against long, static and const, comments and line breaks.
// Neighbouring strings count as one. Operators and keywords keep kinds of their own, so > for >=,
// || for && or if for return must show.
TEST(CTokens, WhatStudentsChangeToHideACopyLeavesTheTokensAlone) {
    const std::vector<std::string> original = {"static int level_ok(int level)", "{",
                                               "\treturn level >= 0 && level <= 7; /* in range */",
                                               "}", "char *s = \"PROC_\" \"INFO\";"};
    const std::vector<std::vector<std::string>> disguises = {
        {"static int valid(int prio) {", "  return prio >= 0 && prio <= 7;", "}",
         "char *t = \"PROC_INFO\";"},
        {"// checks the range", "long level_ok(long x)", "{ return x>=0&&x<=9; }",
         "const char *s = \"other\";"},
        {"int", "level_ok(", "  int level /* the", "  level */)", "{",
         "\treturn level >= 0x0 && level <= 'z';", "}", "char *s", "  = \"a\"", "    \"b\";"},
    };
    for (const auto& disguise : disguises) {
        EXPECT_EQ(kindsOf(disguise), kindsOf(original)) << disguise[0];
    }
    const std::vector<std::vector<std::string>> different = {
        {"static int level_ok(int level)", "{", "\treturn level > 0 && level <= 7;", "}",
         "char *s = \"PROC_INFO\";"},
        {"static int level_ok(int level)", "{", "\treturn level >= 0 || level <= 7;", "}",
         "char *s = \"PROC_INFO\";"},
        {"static int level_ok(int level)", "{", "\tif (level >= 0 && level <= 7);", "}",
         "char *s = \"PROC_INFO\";"},
    };
    for (const auto& change : different) {
        // Element 2 is the line in which each variant departs from the original.
        EXPECT_NE(kindsOf(change), kindsOf(original)) << change[2];
    }
}

TEST(CTokens, CommentsAndStringsOpenAtALineEndGoOnInTheNextLine) {
    EXPECT_EQ(kindsOf({"a = 1; /* b = 2;", "c = 3; */ d = 4;"}), kindsOf({"a = 1; d = 4;"}));
    // The backslash joins the two lines, so the string closes in the second one and t is a token
    // outside it.
    EXPECT_EQ(kindsOf({"s = \"open \\", "still open\"; t;"}), kindsOf({"s = \"x\"; t;"}));
    // Each file starts afresh: a comment left open does not swallow the next file.
    const ParsedPatch two = parsePatch(newFile("a.c", {"x; /* open"}) + newFile("b.c", {"y;"}));
    // Two tokens a file, x ; and y ; make four. A comment running on into b.c would leave two.
    EXPECT_EQ(rawTokens(two).kinds.size(), 4u);
}

// Random token streams with one run in common: what winnowing promises.
TEST(Winnow, FindsEveryRunOfTheGuaranteeAndNoneBelowTheNoise) {
    // k is 6 and the window 5. The seed below is fixed, so a failing trial fails again on the next
    // run.
    const WinnowSettings settings{6, 5};
    std::mt19937 random(7);
    const auto randomTokens = [&](std::size_t count) {
        std::vector<std::uint32_t> kinds;
        for (std::size_t i = 0; i < count; ++i) {
            kinds.push_back(static_cast<std::uint32_t>(random() % 40));
        }
        return kinds;
    };
    // Every token needs a line, hence the zeros, and the single file start at 0 makes the stream
    // one file, with no border to cut a k-gram.
    const auto streamOf = [](const std::vector<std::uint32_t>& kinds) {
        TokenStream stream;
        stream.kinds = kinds;
        stream.lines.assign(kinds.size(), 0);
        stream.fileStarts = {0};
        return stream;
    };
    const auto shareAFingerprint = [&](std::size_t runLength) {
        const std::vector<std::uint32_t> run = randomTokens(runLength);
        std::vector<std::uint32_t> a = randomTokens(50);
        std::vector<std::uint32_t> b = randomTokens(70);
        // Tokens 1000 and up appear nowhere else: no other k-gram can match.
        for (std::uint32_t& kind : b) {
            kind += 1000;
        }
        // The run sits at token 20 in one stream and 33 in the other, so the choice of
        // fingerprints must depend on the hashes in a window and not on where the window lies.
        a.insert(a.begin() + 20, run.begin(), run.end());
        b.insert(b.begin() + 33, run.begin(), run.end());
        const std::vector<Fingerprint> printsA = winnow(streamOf(a), settings);
        const std::vector<Fingerprint> printsB = winnow(streamOf(b), settings);
        for (const Fingerprint& x : printsA) {
            for (const Fingerprint& y : printsB) {
                if (x.hash == y.hash) {
                    return true;
                }
            }
        }
        return false;
    };
    // 6 + 5 - 1 = 10 tokens hold five k-grams, a full window, from which both streams must pick
    // the same one. The trials use runs of 10 to 16 tokens. A run of 5 is shorter than a k-gram,
    // so each k-gram of b takes in a token of 1000 or more, which a never has.
    const std::size_t guarantee = settings.k + settings.window - 1;
    for (int trial = 0; trial < 200; ++trial) {
        EXPECT_TRUE(shareAFingerprint(guarantee + static_cast<std::size_t>(trial % 7)))
            << "trial " << trial;
        EXPECT_FALSE(shareAFingerprint(settings.k - 1)) << "trial " << trial;
    }
}

// Each half is 6 + 4 = 10 tokens, and with k = 6 it has 10 - 6 + 1 = 5 k-grams. Read as one
// stream, the 20 tokens would give 15.
TEST(Winnow, NoKgramSpansTwoFiles) {
    const std::vector<std::string> half = {"a = b + c;", "d = e;"};
    const ParsedPatch split = parsePatch(newFile("x.c", half) + newFile("y.c", half));
    const WinnowSettings settings{6, 2};
    const TokenStream tokens = rawTokens(split);
    ASSERT_EQ(tokens.kinds.size(), 20u);
    // Ten tokens a file: five k-grams each, none over the border.
    EXPECT_EQ(kgramHashes(tokens, settings.k).size(), 10u);
    for (const Fingerprint& print : winnow(tokens, settings)) {
        // A k-gram starting at token 0 to 4 ends within the first file and one from 10 on lies in
        // the second; a start at 5 to 9 would cross the border.
        EXPECT_TRUE(print.token + settings.k <= 10 || print.token >= 10) << print.token;
    }
}

// The digest is stricter than the token kinds: 1 turned into 2 changes it, though both are the
// same kind of token, and so does the same text under another path. Spaces do not count even where
// one side has none at all, as in x=1 against x = 1.
TEST(PatchDigest, EqualForWhitespaceAndFileOrderOnly) {
    const std::string a = newFile("a.c", {"int x = 1;"});
    const std::string b = newFile("b.c", {"\tint y;"});
    const std::string digest = patchDigest(parsePatch(a + b));
    EXPECT_EQ(patchDigest(parsePatch(b + a)), digest);
    EXPECT_EQ(patchDigest(parsePatch(newFile("a.c", {"int  x=1;  "}) + b)), digest);
    EXPECT_NE(patchDigest(parsePatch(newFile("a.c", {"int x = 2;"}) + b)), digest);
    EXPECT_NE(patchDigest(parsePatch(newFile("c.c", {"int x = 1;"}) + b)), digest);
}

} // namespace
} // namespace proclog::similar
