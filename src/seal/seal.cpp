/*
 * Derives the submission key from a patch and an IV, and turns a report into encrypted Base64 text
 * and back. Each conversion is a Crypto++ pipeline whose result is collected in a local string.
 * Unsealing needs the same key, key length and IV as sealing did.
 */
#include "seal/seal.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/sha.h>

namespace proclog {

namespace {
constexpr int kBase64LineLength = 72;
} // namespace

std::string digestText(const std::string& content) {
    std::string digest;
    CryptoPP::SHA256 hash;
    // The source owns the filters made with new and deletes them. Its true argument pumps the
    // whole input in the constructor, so the digest is complete on the next line.
    CryptoPP::StringSource source(
        content, true,
        new CryptoPP::HashFilter(
            hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), true, 0, "")));
    return digest;
}

SubmissionKey deriveSubmissionKey(const std::string& patchContent, const SubmissionIv& iv) {
    const std::string digest = digestText(patchContent);
    SubmissionKey key{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Copies the character code, not the hex value: a digest starting with "3F" gives the key
        // bytes 0x33 and 0x46.
        key[i] = static_cast<std::uint8_t>(digest[i]);
    }
    for (std::size_t i = 0; i < iv.size(); ++i) {
        key[16 + i] = iv[i];
    }
    return key;
}

std::string sealReport(const std::string& plaintext, const std::uint8_t* key,
                       std::int32_t keyLength, const std::uint8_t* iv) {
    // AES accepts 16, 24 or 32 key bytes; Crypto++ throws on another length. The CBC object below
    // refers to this cipher, so it must outlive it.
    CryptoPP::Rijndael::Encryption aes(key, static_cast<std::size_t>(keyLength));
    CryptoPP::CBC_Mode_ExternalCipher::Encryption cbc(aes, iv);
    std::string sealed;
    // The filter's default padding always adds bytes, so a 16-byte plaintext becomes 32 bytes
    // before Base64.
    CryptoPP::StringSource source(
        plaintext, true,
        new CryptoPP::StreamTransformationFilter(
            cbc, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(sealed), true,
                                             kBase64LineLength)));
    return sealed;
}

std::string unsealReport(const std::string& sealedText, const std::uint8_t* key,
                         std::int32_t keyLength, const std::uint8_t* iv) {
    CryptoPP::Rijndael::Decryption aes(key, static_cast<std::size_t>(keyLength));
    CryptoPP::CBC_Mode_ExternalCipher::Decryption cbc(aes, iv);
    std::string plaintext;
    CryptoPP::StringSource source(
        sealedText, true,
        new CryptoPP::Base64Decoder(
            new CryptoPP::StreamTransformationFilter(cbc, new CryptoPP::StringSink(plaintext))));
    return plaintext;
}

bool parseIvHex(const std::string& hex, SubmissionIv& iv) {
    if (hex.size() != iv.size() * 2) {
        return false;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // Filled in full before iv is touched, so a bad digit leaves the caller's IV unchanged.
    SubmissionIv parsed{};
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // For the digits "a7" this is 10 * 16 + 7 = 167.
        parsed[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    iv = parsed;
    return true;
}

} // namespace proclog
