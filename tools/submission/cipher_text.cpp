/*
 * Turns Base64 text into cipher bytes, and cipher bytes into plaintext in one AES-CBC pass.
 * decodeBase64 reports no errors and just yields fewer bytes for odd input, so it is decryptCipher
 * that refuses a length of no whole blocks. paddingOf then judges the last decrypted block, which
 * alone does not prove the key right.
 */
#include "submission/cipher_text.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

namespace proclog {

namespace {

constexpr std::size_t kBlock = CryptoPP::AES::BLOCKSIZE;
} // namespace

std::string decodeBase64(std::string_view text) {
    std::string bytes;
    // Room for the most the text can give, so the writes below need no growth check: 7 letters
    // reserve 6 bytes and yield 5.
    bytes.resize(text.size() / 4 * 3 + 3);
    std::size_t size = 0;
    std::uint32_t bits = 0;
    int held = 0;
    const auto valueAt = [&](std::size_t i) {
        return std::uint32_t{detail::kBase64Values[static_cast<unsigned char>(text[i])]};
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Four letters on a boundary of whole bytes give three bytes at once;
        // anything else (a line break, "=", the tail) goes a byte at a time.
        while (held == 0 && i + 4 <= text.size()) {
            const std::uint32_t a = valueAt(i);
            const std::uint32_t b = valueAt(i + 1);
            const std::uint32_t c = valueAt(i + 2);
            const std::uint32_t d = valueAt(i + 3);
            // Letter values stay below 64, so only kNotALetter sets this bit and one test covers
            // all four.
            if (((a | b | c | d) & 0x80) != 0) {
                break;
            }
            // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4d616e, the bytes "Man".
            const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
            bytes[size] = static_cast<char>(group >> 16);
            bytes[size + 1] = static_cast<char>((group >> 8) & 0xff);
            bytes[size + 2] = static_cast<char>(group & 0xff);
            size += 3;
            i += 4;
        }
        if (i >= text.size()) {
            break;
        }
        const std::uint8_t value = detail::kBase64Values[static_cast<unsigned char>(text[i])];
        if (value == detail::kNotALetter) {
            continue;
        }
        bits = (bits << 6) | value;
        held += 6;
        if (held >= 8) {
            held -= 8;
            // "QQ" brings 12 bits: the top 8 give "A", and the 4 left over are dropped if no
            // letter follows.
            bytes[size++] = static_cast<char>((bits >> held) & 0xff);
        }
    }
    bytes.resize(size);
    return bytes;
}

std::optional<std::size_t> paddingOf(std::string_view lastBlock) {
    if (lastBlock.empty()) {
        return std::nullopt;
    }
    const std::size_t padding = static_cast<unsigned char>(lastBlock.back());
    if (padding == 0 || padding > lastBlock.size()) {
        return std::nullopt;
    }
    // A block ending in 02 03 03 claims three bytes of padding and fails here, as 02 is not 03.
    for (std::size_t i = lastBlock.size() - padding; i < lastBlock.size(); ++i) {
        if (static_cast<unsigned char>(lastBlock[i]) != padding) {
            return std::nullopt;
        }
    }
    return padding;
}

std::optional<std::string> decryptCipher(std::string_view cipher, const SubmissionKey& key,
                                         const SubmissionIv& iv) {
    if (cipher.empty() || cipher.size() % kBlock != 0) {
        return std::nullopt;
    }
    std::string plain(cipher.size(), '\0');
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption(key.data(), key.size(), iv.data());
    decryption.ProcessData(reinterpret_cast<CryptoPP::byte*>(plain.data()),
                           reinterpret_cast<const CryptoPP::byte*>(cipher.data()), cipher.size());
    const std::optional<std::size_t> padding =
        paddingOf(std::string_view(plain).substr(plain.size() - kBlock));
    if (!padding) {
        return std::nullopt;
    }
    // A single block that is all padding leaves an empty string, which still counts as decrypted.
    plain.resize(plain.size() - *padding);
    return plain;
}

} // namespace proclog
