// Reading transcripts by their structure and recomputing their outcomes.
// The random messages, records and line numbers come from the fixtures
// themselves, so that make-fixtures can remake them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace proclog {
namespace {

using testing::checkText;
using testing::fixtureTranscript;
using testing::replaceFirst;

// The line, counted from 1, that holds byte `at` of the text.
std::size_t lineAt(const std::string& text, std::size_t at) {
    return 1 + static_cast<std::size_t>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// The first delivered message of a transcript, without its line feed, and
// the first FOUND record (which holds that message), as the harness wrote them.
struct FirstFind {
    std::size_t at; // of the FOUND line
    std::string message;
    std::string record;
};

FirstFind firstFind(const std::string& text) {
    const std::string head = "\n-- Log message ";
    std::size_t message = text.find(head);
    while (text.compare(message + head.size(), 3, "-- ") == 0) {
        message = text.find(head, message + 1);
    }
    message += head.size();
    const std::size_t found = text.find("\t\t -- FOUND:  ", message);
    const std::size_t record = found + 14;
    return {found, text.substr(message, text.find('\n', message) - message),
            text.substr(record, text.find("\t\t -- Score:  ", record) - record)};
}

int countIf(const Transcript& transcript, bool delivered, bool found, int trials = 0) {
    int count = 0;
    for (const Pass& pass : transcript.passes) {
        for (const Pair& pair : pass.pairs) {
            for (const PairSide& side : pair.sides) {
                count += pair.delivered == delivered && side.found == found &&
                                 (trials == 0 || side.trials == trials)
                             ? 1
                             : 0;
            }
        }
    }
    return count;
}

// Runs of the harness under the simulator, kept in data/.
TEST(RealSubmissions, ReadWholeAndAddUp) {
    struct Case {
        const char* name;
        std::int32_t librarySum;
        std::int32_t harnessSum;
        int leaks;     // suppressed pairs found, both sides
        int foundLate; // delivered pairs found on the fourth trial
        int abnormal;  // children with a wait status other than 0
    };
    const std::vector<Case> cases = {
        {"none", 277, 277, 0, 0, 0},           {"keep-suppressed", 249, 249, 56, 0, 0},
        {"late-delivery", 277, 277, 0, 72, 0}, {"wrong-level-tag", 241, 241, 0, 0, 0},
        {"crash-child", 61, 61, 0, 0, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [transcript, result] = checkText(fixtureTranscript(c.name));
        ASSERT_FALSE(transcript.structureError) << transcript.structureError->reason;
        EXPECT_TRUE(result.consistent());
        ASSERT_TRUE(result.recomputed[kLibrary] && result.recomputed[kHarness]);
        EXPECT_EQ(*result.recomputed[kLibrary], (Tally{c.librarySum, 133}));
        EXPECT_EQ(*result.recomputed[kHarness], (Tally{c.harnessSum, 133}));
        EXPECT_EQ(transcript.levelTests.size(), 9u);
        EXPECT_EQ(transcript.passes.size(), 8u);
        EXPECT_EQ(countIf(transcript, false, true), c.leaks);
        EXPECT_EQ(countIf(transcript, true, true, 4), c.foundLate);
        EXPECT_EQ(result.abnormalChildren, c.abnormal);
    }
}

TEST(Reader, KeepsMultiLineAndEmptyHeaderOutput) {
    const std::string none = fixtureTranscript("none");
    const std::string header = none.substr(0, none.find("-- Testing Get & Set Level -- \n"));
    const std::string text =
        replaceFirst(none, header, "kbuild: first\nksum: is not here\n\nksum: 4 5 vmlinuz\n\n");
    const auto [transcript, result] = checkText(text);
    EXPECT_TRUE(result.consistent());
    EXPECT_EQ(transcript.kbuild, "first");
    EXPECT_EQ(transcript.ksum, "is not here\n\nksum: 4 5 vmlinuz\n");
}

// Each damage is reported with its line and reason, never accepted.
TEST(Checker, ReportsEveryKindOfDamage) {
    const std::string none = fixtureTranscript("none");
    const FirstFind find = firstFind(none);
    const std::size_t tallies = lineAt(none, none.find("LIB RES: "));
    const std::size_t foundLine = lineAt(none, find.at);
    const std::string shortMessage = find.message.substr(0, find.message.size() - 1);
    struct Case {
        const char* name;
        std::string text;
        std::string reason; // part of the first problem
        std::size_t line;
    };
    const std::vector<Case> cases = {
        {"tally sum", replaceFirst(none, "LIB RES: 277 : 133", "LIB RES: 276 : 133"),
         "LIB RES claims 276 : 133, the transcript's lines give 277 : 133", tallies},
        {"tally count", replaceFirst(none, "HAR RES: 277 : 133", "HAR RES: 277 : 134"),
         "HAR RES claims 277 : 134", tallies + 1},
        {"returned value", replaceFirst(none, "\tReturned: -1\n", "\tReturned: 8\n"),
         "LIB RES claims 277 : 133, the transcript's lines give 276 : 133", tallies},
        {"score too low", replaceFirst(none, "\t\t -- Score:  5\n", "\t\t -- Score:  3\n"),
         "claims score 3, but its fields give at least 4", foundLine},
        {"score unsupported",
         replaceFirst(none, "PROC_OVERRIDE [runTest.out,", "PROC_ALERT [runTest.out,", find.at),
         "claims score 5, but its fields support at most 4", foundLine},
        {"score out of range", replaceFirst(none, "\t\t -- Score:  5\n", "\t\t -- Score:  7\n"),
         "outside 0..5", foundLine},
        {"message not in record",
         replaceFirst(none, "]: " + find.message, "]: " + shortMessage + "X", find.at),
         "the library record of level 0 does not hold its message", foundLine},
        {"line missing", replaceFirst(none, "\t\t-- Trial 0 -- \n", ""),
         "expected \"\\t\\t-- Trial 0 -- \\n\", found \"\\t-- Checking",
         lineAt(none, none.find("\t\t-- Trial 0 -- \n"))},
        {"leading zero", replaceFirst(none, "\tReturned: -1\n", "\tReturned: -01\n"),
         "expected a returned value in decimal", lineAt(none, none.find("\tReturned: -1\n"))},
        {"out of range", replaceFirst(none, "return code: 0\n", "return code: 2147483648\n"),
         "a wait status is out of range", lineAt(none, none.find("return code: 0\n"))},
        {"message not letters",
         replaceFirst(none, "-- Log message " + find.message + "\n",
                      "-- Log message " + shortMessage + "\n"),
         "expected a message of 20 lower-case letters",
         lineAt(none, none.find("-- Log message " + find.message))},
        {"trailing text", none + "LIB RES: 277 : 133\n", "text follows the HAR RES line",
         lineAt(none, none.size())},
        {"truncated", none.substr(0, none.size() / 2), "expected", 0},
        {"no ksum line", replaceFirst(none, "ksum: ", "sum: "),
         "no line beginning with \"ksum: \" follows the kbuild line", 1},
        {"not a transcript", "kbuild: x\n", "no line beginning with \"ksum: \"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [transcript, result] = checkText(c.text);
        ASSERT_FALSE(result.consistent());
        const Problem& first = result.problems.front();
        EXPECT_NE(first.reason.find(c.reason), std::string::npos) << first.reason;
        if (c.line != 0) {
            EXPECT_EQ(first.line, c.line) << first.reason;
        }
    }
}

TEST(Checker, ShowsTheClaimOfATextThatLeftTheStructure) {
    std::string text = fixtureTranscript("none");
    text = replaceFirst(text, "\t\t-- Trial 0 -- \n", "");
    const auto [transcript, result] = checkText(text);
    ASSERT_TRUE(transcript.structureError);
    EXPECT_EQ(transcript.claimed[kLibrary], (Tally{277, 133}));
    EXPECT_FALSE(result.recomputed[kLibrary]);

    const auto truncated = checkText(text.substr(0, text.size() - 3));
    EXPECT_FALSE(truncated.transcript.claimed[kLibrary]);
}

// A facility writes what it likes into its records, and the transcript holds
// the record text unchanged.
TEST(Reader, HostileRecordTexts) {
    const std::string none = fixtureTranscript("none");
    const std::string suppressed = fixtureTranscript("keep-suppressed");
    const std::string record = firstFind(none).record;
    const std::string fakeTail = "\t\t -- Score:  5\n-- Log message abcdefghijklmnopqrst\n";
    // The first record of a Found line, with the line feed that ends its kernel line.
    const std::size_t at = suppressed.find("\t\tFound: ") + 9;
    const std::string leak = suppressed.substr(at, suppressed.find('\n', at) + 1 - at);
    const std::string level = leak.substr(1, 1);
    const std::string kFollowingLine =
        "\n -- Invoking Proc Log call -- \n\tvia syscall interface\n\t\tlevel:";
    struct Case {
        const char* name;
        std::string text;
        bool consistent;
        std::string firstRecord; // of a FOUND line, or of a Found line
    };
    const std::vector<Case> cases = {
        // The score marker inside the record: the last one before the next
        // "<" ends it.
        {"FOUND record holding a score line",
         replaceFirst(replaceFirst(none, record + "\t\t -- Score:  5\n",
                                   record + fakeTail + "\t\t -- Score:  4\n"),
                      "LIB RES: 277", "LIB RES: 276"),
         true, record + fakeTail},
        {"Found record holding line feeds and trace lines",
         replaceFirst(suppressed, leak, leak + "\n -- Invoking Proc Log call -- \n\tvia library\n"),
         true, leak + "\n -- Invoking Proc Log call -- \n\tvia library\n"},
        // The record holds the very line that follows it: the text after the
        // true end cannot hold that line again before the next record, so
        // the last one ends it and the record is read whole.
        {"Found record holding the line that follows it",
         replaceFirst(suppressed, leak, leak + kFollowingLine + level + "\n"), true,
         leak + kFollowingLine + level + "\n"},
        {"FOUND record with no score line", replaceFirst(none, "\t\t -- Score:  5\n", "\n"), false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [transcript, result] = checkText(c.text);
        EXPECT_EQ(result.consistent(), c.consistent)
            << (result.problems.empty() ? "" : result.problems.front().reason);
        if (!c.firstRecord.empty()) {
            const Pair& first = c.firstRecord.starts_with("<0>") ? transcript.passes[0].pairs[0]
                                                                 : transcript.passes[0].pairs[1];
            EXPECT_EQ(first.sides[kLibrary].record, c.firstRecord);
        }
    }
}

// A record is cut from one read of at most 2048 bytes; a longer one cannot
// come from the harness.
TEST(Reader, RecordsAreBoundedByOneRead) {
    const std::string none = fixtureTranscript("none");
    std::string record = firstFind(none).record;
    record.pop_back(); // the kernel line's line feed ends the padded record instead
    for (const std::size_t length : {kKernelLogReadLength, kKernelLogReadLength + 1}) {
        SCOPED_TRACE(length);
        const std::string padded = record + std::string(length - record.size() - 1, 'x') + "\n";
        std::string text =
            replaceFirst(none, record + "\n\t\t -- Score:  5", padded + "\t\t -- Score:  4");
        text = replaceFirst(text, "LIB RES: 277", "LIB RES: 276");
        const auto [transcript, result] = checkText(text);
        EXPECT_EQ(result.consistent(), length == kKernelLogReadLength);
    }
}

// The pid of the logging child is not in the transcript, so a record's
// score is known as a range.
TEST(ScoreRange, JudgesThePidOnlyAsSomeDecimal) {
    const std::string message = "abcdefghijklmnopqrst\n";
    struct Case {
        std::string record;
        ScoreRange range;
    };
    const std::vector<Case> cases = {
        {"<6>[    1.5] PROC_INFO [runTest.out, 4242]: abcdefghijklmnopqrst\n", {4, 5}},
        {"<6>[    1.5] PROC_INFO runTest.out 4242 abcdefghijklmnopqrst\n", {2, 3}},
        {"<4>[    1.5] PROC_WARNING runTest.out 4242 abcdefghijklmnopqrst\n", {1, 2}},
        {"<6>[    1.5] PROC_INFO [runTest.out, pid]: abcdefghijklmnopqrst\n", {4, 4}},
        {"<6>[    0.0] PROC_INFO [runTest.out, 0123]: abcdefghijklmnopqrst\n", {4, 4}},
        {"<6>[    x] PROC_INFO [runTest.out, ]: abcdefghijklmnopqrst\n", {4, 4}},
        {"<", {0, 0}},
        {"<x> abcdefghijklmnopqrst 7", {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const ScoreRange range = scoreRangeOf(c.record, 6, message);
        EXPECT_EQ(range.low, c.range.low);
        EXPECT_EQ(range.high, c.range.high);
    }
}

} // namespace
} // namespace proclog
