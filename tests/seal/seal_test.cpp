/*
 * Checks that a report sealed under a key derived from a patch's text opens again to the same
 * bytes, and that the sealed text keeps a fixed line layout. The helpers seal and unseal derive
 * the key anew on each call and share one constant IV, so the patch text alone decides whether a
 * report opens. Key derivation and IV parsing are then tested directly, against known digests and
 * malformed input.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <cryptopp/cryptlib.h>
#include <gtest/gtest.h>

#include "seal/seal.h"

namespace proclog {
namespace {

std::string seal(const std::string& plaintext, const std::string& patch = "patch") {
    const SubmissionKey key = deriveSubmissionKey(patch);
    return sealReport(plaintext, key.data(), kSubmissionKeyLength, kSubmissionIv.data());
}

std::string unseal(const std::string& sealed, const std::string& patch = "patch") {
    const SubmissionKey key = deriveSubmissionKey(patch);
    return unsealReport(sealed, key.data(), kSubmissionKeyLength, kSubmissionIv.data());
}

// Splits at line feeds and leaves them out. Text after the last line feed is reported as a failure
// and not returned as a line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    EXPECT_EQ(start, text.size()) << "text must end with a line feed";
    return lines;
}

// Padding fills the plaintext up to the next multiple of 16 and adds a full block when it already
// is one. For 48 bytes that gives 64, which is 88 Base64 characters: lines of 72 and 16, and 90
// bytes with both line feeds.
struct SizeCase {
    std::size_t plaintextLength;
    std::size_t sealedBytes;
    std::size_t lines;
    std::size_t lastLineLength;
};

class SealedSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SealedSize, LayoutFollowsCiphertextLength) {
    const SizeCase c = GetParam();
    const std::string sealed = seal(std::string(c.plaintextLength, 'x'));
    EXPECT_EQ(sealed.size(), c.sealedBytes);
    const std::vector<std::string> lines = linesOf(sealed);
    ASSERT_EQ(lines.size(), c.lines);
    // Only the last line may be shorter than 72. The assertion above also ensures that there is a
    // last line for back() to return.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 72u) << "line " << i;
    }
    EXPECT_EQ(lines.back().size(), c.lastLineLength);
    EXPECT_EQ(sealed.find('\r'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SizeTable, SealedSize,
                         ::testing::Values(SizeCase{0, 25, 1, 24}, SizeCase{15, 25, 1, 24},
                                           SizeCase{16, 45, 1, 44}, SizeCase{48, 90, 2, 16},
                                           SizeCase{63, 90, 2, 16}, SizeCase{416, 584, 8, 72},
                                           SizeCase{431, 584, 8, 72}, SizeCase{432, 609, 9, 24}));

// The ciphertext length modulo 3 decides the padding: 16 bytes leave 1 and end in "==", 32 leave 2
// and end in a single "=", and 432 leave nothing, so no "=" appears.
TEST(SealedText, PaddingCharactersMatchTheCiphertextLength) {
    const std::string empty = seal("");
    EXPECT_EQ(empty.substr(empty.size() - 3), "==\n");
    const std::string sixteen = seal(std::string(16, 'y'));
    EXPECT_EQ(sixteen.substr(sixteen.size() - 3, 2).find('='), 1u);
    EXPECT_EQ(seal(std::string(420, 'z')).find('='), std::string::npos);
}

TEST(SealedText, RoundTripKeepsEveryByte) {
    // The explicit length 11 keeps the NUL bytes, at which a plain literal would be cut off.
    const std::vector<std::string> texts = {"", std::string("nul\0inside\0", 11),
                                            "lines\n\nand\r\nmore\n", std::string(5000, '\xff'),
                                            "kbuild: #1 SMP\n\nLIB RES: 0 : 0\nHAR RES: 0 : 0\n"};
    for (const std::string& text : texts) {
        EXPECT_EQ(unseal(seal(text)), text);
    }
}

TEST(SealedText, SealingIsDeterministic) {
    EXPECT_EQ(seal("same transcript\n"), seal("same transcript\n"));
    EXPECT_NE(seal("same transcript\n", "patch A"), seal("same transcript\n", "patch B"));
}

TEST(SealedText, WrongPatchOrDamageDoesNotOpen) {
    const std::string sealed = seal(std::string(100, 'q'));
    EXPECT_THROW(unseal(sealed, "another patch"), CryptoPP::Exception);
    // Thirty Base64 characters hold 22 whole bytes, which is not a multiple of the 16-byte block.
    EXPECT_THROW(unseal(sealed.substr(0, 30)), CryptoPP::Exception);
}

TEST(SubmissionKey, FirstHalfIsUpperCaseHexOfTheDigest) {
    // SHA-256("abc") = BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD
    EXPECT_EQ(digestText("abc"),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    const SubmissionKey key = deriveSubmissionKey("abc");
    // The key takes the digest's hex characters as they are, without decoding them: 16 characters,
    // which cover 8 digest bytes. The IV fills the other 16 bytes.
    EXPECT_EQ(std::string(key.begin(), key.begin() + 16), "BA7816BF8F01CFEA");
    EXPECT_TRUE(std::equal(kSubmissionIv.begin(), kSubmissionIv.end(), key.begin() + 16));
    const SubmissionKey emptyKey = deriveSubmissionKey("");
    EXPECT_EQ(std::string(emptyKey.begin(), emptyKey.begin() + 16), "E3B0C44298FC1C14");
}

TEST(SubmissionIv, ParsesOnlyThirtyTwoHexDigits) {
    SubmissionIv iv{};
    ASSERT_TRUE(parseIvHex(kSubmissionIvHex, iv));
    EXPECT_EQ(iv, kSubmissionIv);
    EXPECT_TRUE(parseIvHex("00112233445566778899AABBCCDDEEFF", iv));
    EXPECT_EQ(iv[15], 0xFF);
    // The last string has the right length and fails only at its final character, so the check on
    // untouched also rules out a partly written result.
    for (const char* bad :
         {"", "0011", "00112233445566778899aabbccddeeff00", "00112233445566778899aabbccddeefg"}) {
        SubmissionIv untouched = kSubmissionIv;
        EXPECT_FALSE(parseIvHex(bad, untouched)) << bad;
        EXPECT_EQ(untouched, kSubmissionIv);
    }
}

} // namespace
} // namespace proclog
