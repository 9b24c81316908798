// `open`: the transcript byte for byte, or one line and status 2.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "scratch_dir.h"
#include "seal/seal.h"
#include "submission/cipher_text.h"
#include "submission/open_submission.h"

namespace proclog {
namespace {

using testing::runTool;
using testing::ScratchDir;
using testing::ToolRun;

// Returns the full path, ready to stand as an argument of runTool. The loop over failing cases
// uses the same two names in each pass, so a case relies on its own content replacing the one
// before.
std::string put(const ScratchDir& dir, const std::string& name, const std::string& content) {
    dir.write(name, content);
    return (dir.path() / name).string();
}

// Builds the path without creating anything, so it can also name files that have to be absent,
// such as missing.bin.
std::string at(const ScratchDir& dir, const std::string& name) {
    return (dir.path() / name).string();
}

std::string sealFor(const std::string& transcript, const std::string& patch,
                    const SubmissionIv& iv = kSubmissionIv) {
    // The IV is used twice, in deriving the key and in sealing. A reader therefore needs the same
    // patch bytes and the same IV to get the transcript back.
    const SubmissionKey key = deriveSubmissionKey(patch, iv);
    return sealReport(transcript, key.data(), kSubmissionKeyLength, iv.data());
}

// The key is derived from this text as it stands, byte for byte: one blank added at its end
// already counts as the wrong patch in the cases below.
const std::string kPatch = "--- a/kernel/sys.c\n+++ b/kernel/sys.c\n";
const std::string kTranscript{"kbuild: #1 SMP\n\nksum: 1 2 vmlinuz\n\nbyte \0 kept\n"
                              "LIB RES: 0 : 0\nHAR RES: 0 : 0\n",
                              67};

// Goes through the command itself, first with no --iv, which has to fall back to kSubmissionIv,
// then with an IV of its own.
TEST(Open, PrintsTheTranscriptByteForByte) {
    ScratchDir dir;
    const std::string patch = put(dir, "p1.diff", kPatch);
    const std::string submission = put(dir, "submission.bin", sealFor(kTranscript, kPatch));
    const ToolRun run = runTool({"open", "--patch", patch, submission});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kTranscript);
    EXPECT_EQ(run.err, "");

    // The IV is parsed here from small letters and given to the command in capitals. The file
    // opens only if both spellings yield the same 16 bytes.
    SubmissionIv other{};
    ASSERT_TRUE(parseIvHex("00112233445566778899aabbccddeeff", other));
    put(dir, "other.bin", sealFor(kTranscript, kPatch, other));
    EXPECT_EQ(runTool({"open", "--patch", patch, "--iv", "00112233445566778899AABBCCDDEEFF",
                       at(dir, "other.bin")})
                  .out,
              kTranscript);
}

// Each kind of file that does not open says which kind it is, so that a
// grader knows whether to ask for the file again or for the right patch.
TEST(Open, TellsApartWhyAFileDoesNotOpen) {
    ScratchDir dir;
    const std::string sealed = sealFor(kTranscript, kPatch);
    SubmissionIv otherIv{};
    ASSERT_TRUE(parseIvHex("4a373fd6ac237f785d225b0c14a68510", otherIv));
    std::string flipped = sealed;
    // Swaps in a letter that is sure to differ, A for anything else and B for an A. The text stays
    // valid Base64 of the same length, so neither the decoder nor the block count can object and
    // the damage shows only on decryption.
    flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        std::string content;
        std::string patch;
        OpenFailure failure;
        std::string error;
    };
    // A wrong patch, a wrong IV, a damaged block and a text that is no transcript share one
    // message, because decryption gives no way to tell them apart.
    const std::string wrongKey = kDoesNotOpen;
    // The truncated case can be worked out: the first 100 characters hold one line feed and 99
    // letters, and 99 * 6 / 8 gives 74 whole bytes, which is four blocks of 16 and 10 bytes over.
    // In the binary case the explicit length of 12 keeps the NUL in the string.
    const std::vector<Case> cases = {
        {"wrong patch", sealed, kPatch + " ", OpenFailure::WrongKey, wrongKey},
        {"wrong iv", sealFor(kTranscript, kPatch, otherIv), kPatch, OpenFailure::WrongKey,
         wrongKey},
        {"damaged last block", flipped, kPatch, OpenFailure::WrongKey, wrongKey},
        // Decrypts to valid padding, but not to a transcript.
        {"not a transcript", sealFor("hello", kPatch), kPatch, OpenFailure::WrongKey, wrongKey},
        {"truncated", sealed.substr(0, 100), kPatch, OpenFailure::PartialBlock,
         "submission is cut short or damaged: it decodes to 74 bytes, not a whole number of "
         "16-byte blocks"},
        {"empty", "", kPatch, OpenFailure::Empty, "submission is empty"},
        {"line feeds only", "\n\n", kPatch, OpenFailure::Empty, "submission is empty"},
        {"not base64", "this is not base64 at all, but plain text!\n", kPatch,
         OpenFailure::NotBase64,
         "submission is not the Base64 text the harness writes (byte 0x20 on line 1)"},
        {"binary", std::string("AAAA\n\x00\xff\x10<<>>", 12), kPatch, OpenFailure::NotBase64,
         "submission is not the Base64 text the harness writes (byte 0x00 on line 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is tried twice, on the function for the exact failure kind and text, then on
        // the command for its status, its empty output and the advice added after the error.
        const OpenedSubmission opened = openSealedText(c.content, c.patch, kSubmissionIv);
        EXPECT_FALSE(opened.opened);
        EXPECT_EQ(opened.failure, c.failure);
        EXPECT_EQ(opened.error, c.error);
        const std::string patch = put(dir, "p1.diff", c.patch);
        const std::string submission = put(dir, "submission.bin", c.content);
        const ToolRun run = runTool({"open", "--patch", patch, submission});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The command tells the one who handed the files in what to do.
        EXPECT_TRUE(run.err.starts_with("proclog-grade: " + c.error + "; ")) << run.err;
        EXPECT_EQ(run.err, "proclog-grade: " + withHandInAdvice(opened) + "\n");
    }
}

// The harness writes lines of 72; a file that opens but is laid out in any
// other way was encoded again by some other tool, which is worth knowing.
TEST(Open, NotesABase64LayoutOtherThanTheHarnesss) {
    const std::string sealed = sealFor(kTranscript, kPatch);
    EXPECT_EQ(openSealedText(sealed, kPatch, kSubmissionIv).layoutDifference, "");
    // All letters on one line with no line feed at the end. The 64-letter layout below is cut from
    // it.
    std::string oneLine;
    for (const char c : sealed) {
        if (c != '\n') {
            oneLine += c;
        }
    }
    std::string lines64;
    for (std::size_t i = 0; i < oneLine.size(); i += 64) {
        lines64 += oneLine.substr(i, 64) + "\n";
    }
    std::string crlf;
    for (const char c : sealed) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // The third line break one letter late: lines before it are read whole.
    std::string lateBreak = sealFor(kTranscript + std::string(400, 'x'), kPatch);
    std::swap(lateBreak[3 * 73 - 1], lateBreak[3 * 73]);
    for (const auto& [text, difference] : std::vector<std::pair<std::string, std::string>>{
             {lines64, "line 1 has 64 characters, not 72"},
             {lateBreak, "line 3 has 73 characters, not 72"},
             {oneLine, "the last line does not end in a line feed"},
             {crlf, "line 1 has 73 characters, not 72"}}) {
        const OpenedSubmission opened = openSealedText(text, kPatch, kSubmissionIv);
        // An odd layout is a remark and no failure: the text must still open.
        EXPECT_TRUE(opened.opened);
        EXPECT_EQ(opened.layoutDifference, difference);
    }
}

// The grader reads a class with its own one-pass decoder; it must read every
// text exactly as the seal's own reader does, or refuse where that throws.
TEST(Open, ReadsEveryTextAsTheSealsOwnReaderDoes) {
    const SubmissionKey key = deriveSubmissionKey(kPatch);
    const SubmissionKey otherKey = deriveSubmissionKey(kPatch + " ");
    std::vector<std::string> texts;
    // Sizes on both sides of a block edge. 432 is 27 blocks of 16 and also 8 lines of 72 letters,
    // which carry 54 bytes each, so block and line edges meet there.
    for (const std::size_t size : {0u, 15u, 16u, 17u, 431u, 432u}) {
        texts.push_back(sealFor(std::string(size, 'k'), kPatch));
    }
    const std::string sealed = sealFor(kTranscript, kPatch);
    // Each line feed becomes a run of blanks, a carriage return, a tab and a star, to see that
    // both readers treat characters outside the alphabet alike.
    std::string noisy;
    for (const char c : sealed) {
        noisy += c == '\n' ? std::string(" \r\n\t*") : std::string(1, c);
    }
    texts.push_back(noisy);
    texts.push_back("=" + sealed.substr(0, 30) + "=" + sealed.substr(30));
    // Takes off the line feed and the last two characters before it, so the final group is left
    // with two of its four.
    texts.push_back(sealed.substr(0, sealed.size() - 3) + "\n");
    texts.push_back(sealed.substr(0, 50));
    for (const std::size_t at : {1u, 2u, 3u}) { // a line break inside a group of four letters
        texts.push_back(sealed.substr(0, at) + "\n" + sealed.substr(at));
    }
    texts.push_back("");
    // One whole group of four letters decodes to three bytes, less than a single block.
    texts.push_back("QUJD\n");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The second key belongs to a different patch. The two readers have to agree under it as
        // well, whatever they make of the text.
        for (const SubmissionKey* tried : {&key, &otherKey}) {
            // Stays empty when unsealReport throws, which is the value decryptCipher must return
            // for a refusal.
            std::optional<std::string> expected;
            try {
                expected =
                    unsealReport(text, tried->data(), kSubmissionKeyLength, kSubmissionIv.data());
            } catch (const std::exception&) {
            }
            EXPECT_EQ(decryptCipher(decodeBase64(text), *tried, kSubmissionIv), expected);
        }
    }
}

TEST(Open, RefusesUnreadableAndOversizedFilesBeforeDecoding) {
    ScratchDir dir;
    const std::string patch = put(dir, "p1.diff", kPatch);
    // One byte over the limit, the smallest file that has to be refused for its size.
    const std::string big = put(dir, "big.bin", std::string(kMaxSubmissionBytes + 1, 'A'));
    struct Case {
        std::string submission;
        std::string patch;
        std::string errorPart;
    };
    // /dev/zero never ends, so the check for a regular file has to come before any reading. The
    // last case pairs an oversized submission with a missing patch and expects the patch's error,
    // which fixes the order: the patch is dealt with first.
    const std::vector<Case> cases = {
        {at(dir, "missing.bin"), patch, "cannot open"},
        {big, patch, "is larger than 16777216 bytes"},
        {dir.path().string(), patch, "is not a regular file"},
        {"/dev/zero", patch, "is not a regular file"},
        {big, at(dir, "missing.diff"), "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.submission);
        const ToolRun run = runTool({"open", "--patch", c.patch, c.submission});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        // The first line feed must also be the last byte.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    }
}

TEST(Open, UsageErrorsExitSixtyFourAndHelpExitsZero) {
    // The files p and s are not there, so 64 instead of 2 shows that arguments are judged before
    // any file is opened. The two bad IVs are one that is too short and one of full length whose
    // last digit is no hexadecimal digit.
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"open"},
        {"open", "--patch", "p"},
        {"open", "--patch", "p", "--iv", "123", "s"},
        {"open", "--patch", "p", "--iv", "4a373fd6ac237f785d225b0c14a6851g", "s"},
        {"open", "--patch", "p", "s", "extra"},
        {"frobnicate"},
    };
    for (const auto& args : usage) {
        EXPECT_EQ(runTool(args).status, 64) << ::testing::PrintToString(args);
    }
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("64  usage error"), std::string::npos);
    EXPECT_EQ(runTool({"open", "--help"}).status, 0);
}

} // namespace
} // namespace proclog
