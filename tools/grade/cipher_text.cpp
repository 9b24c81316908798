/*
 * Decodes base64 text to bytes, and decrypts AES-CBC bytes to plain text with the padding removed.
 * The two functions share no state and neither calls the other. Decoding cannot fail, since it
 * skips what is not a letter, while decryption answers a bad length or bad padding with an empty
 * optional.
 */
#include "grade/cipher_text.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

namespace proclog {

namespace {

constexpr std::size_t kBlock = CryptoPP::AES::BLOCKSIZE;
} // namespace

std::string decodeBase64(std::string_view text) {
    std::string bytes;
    // The extra 3 cover a tail of fewer than four letters: 6 letters reserve 6 bytes and fill 4.
    bytes.resize(text.size() / 4 * 3 + 3);
    std::size_t size = 0;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const std::uint8_t value = detail::kBase64Values[static_cast<unsigned char>(c)];
        if (value == detail::kNotALetter) {
            continue;
        }
        bits = (bits << 6) | value;
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes[size++] = static_cast<char>((bits >> held) & 0xff);
        }
    }
    bytes.resize(size);
    return bytes;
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
    // The last byte gives the padding's length, 1 to 16; a full block of padding leaves an empty
    // but valid text.
    const std::size_t padding = static_cast<unsigned char>(plain.back());
    if (padding == 0 || padding > kBlock) {
        return std::nullopt;
    }
    for (std::size_t i = plain.size() - padding; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain[i]) != padding) {
            return std::nullopt;
        }
    }
    plain.resize(plain.size() - padding);
    return plain;
}

} // namespace proclog
