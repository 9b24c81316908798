/*
 * Tests a key by decrypting just the last and first blocks, which CBC allows because a block's
 * plaintext depends only on the key, its own cipher block and the one before it. cipherBlocksOf
 * decodes the text once, and opensWithKey can then be called on the result for key after key.
 */
#include "submission/foreign_key.h"

#include <array>

#include <cryptopp/aes.h>

#include "submission/cipher_text.h"

namespace proclog {

namespace {

constexpr std::size_t kBlock = CryptoPP::AES::BLOCKSIZE;

using Block = std::array<CryptoPP::byte, kBlock>;

// Undoes CBC for one block: AES decryption, then XOR with the previous cipher block, or with the
// IV for block 0. `index` must be below the block count.
Block plainBlock(const CryptoPP::AES::Decryption& aes, const std::string& cipher, std::size_t index,
                 const SubmissionIv& iv) {
    Block block{};
    aes.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(cipher.data()) + index * kBlock,
                     block.data());
    const auto* previous =
        index == 0 ? iv.data()
                   : reinterpret_cast<const CryptoPP::byte*>(cipher.data()) + (index - 1) * kBlock;
    for (std::size_t i = 0; i < kBlock; ++i) {
        block[i] ^= previous[i];
    }
    return block;
}

} // namespace

std::optional<std::string> cipherBlocksOf(std::string_view sealedText) {
    std::string cipher = decodeBase64(sealedText);
    if (cipher.empty() || cipher.size() % kBlock != 0) {
        return std::nullopt;
    }
    return cipher;
}

bool opensWithKey(const std::string& cipher, const SubmissionKey& key, const SubmissionIv& iv) {
    const std::size_t blocks = cipher.size() / kBlock;
    if (blocks == 0 || cipher.size() % kBlock != 0) {
        return false;
    }
    const CryptoPP::AES::Decryption aes(key.data(), key.size());
    const Block last = plainBlock(aes, cipher, blocks - 1, iv);
    const std::optional<std::size_t> padding =
        paddingOf(std::string_view(reinterpret_cast<const char*>(last.data()), last.size()));
    // What is left without the padding must be long enough to hold the start, or padding bytes
    // would be compared with it.
    if (!padding || cipher.size() - *padding < kTranscriptStart.size()) {
        return false;
    }
    const Block first = blocks == 1 ? last : plainBlock(aes, cipher, 0, iv);
    return std::string_view(reinterpret_cast<const char*>(first.data()), kTranscriptStart.size()) ==
           kTranscriptStart;
}

} // namespace proclog
