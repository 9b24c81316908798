// The cipher under a sealed text, and its decryption, made for grading a
// whole class fast: one table-driven pass over the Base64 and one pass of
// AES-CBC, where the seal's own reader pumps every byte through a chain of
// filters. Both read exactly what that reader reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/transcript_format.h"
#include "seal/seal.h"

namespace proclog {

namespace detail {
constexpr std::uint8_t kNotALetter = 0xff;
constexpr std::array<std::uint8_t, 256> base64Values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotALetter);
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}
inline constexpr std::array<std::uint8_t, 256> kBase64Values = base64Values();
} // namespace detail

// A letter of the standard Base64 alphabet ("=" is not one).
inline bool isBase64Letter(char c) {
    return detail::kBase64Values[static_cast<unsigned char>(c)] != detail::kNotALetter;
}

// The bytes under the Base64 text, decoded as the seal's decoder does: every
// byte outside the Base64 alphabet ("=" and line breaks included) is
// skipped, and bits short of a whole byte at the end are dropped.
std::string decodeBase64(std::string_view text);

// Every transcript a run writes begins with the kernel's build string. A key
// that decrypts to valid padding but not to this is the wrong key.
inline constexpr std::string_view kTranscriptStart = format::kKbuildHead;

// The length of the PKCS #7 padding that ends the plaintext whose last cipher
// block decrypted to `lastBlock`; nothing when the padding is not valid.
std::optional<std::size_t> paddingOf(std::string_view lastBlock);

// The plaintext of whole cipher blocks under `key`, with its PKCS #7 padding
// checked and removed; nothing when the length or the padding is wrong.
std::optional<std::string> decryptCipher(std::string_view cipher, const SubmissionKey& key,
                                         const SubmissionIv& iv);

} // namespace proclog
