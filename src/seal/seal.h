// The sealed submission: key rule, AES-256-CBC, Base64 in 72-character lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "seal/submission_iv.h"

namespace proclog {

using SubmissionKey = std::array<std::uint8_t, 32>;
using SubmissionIv = std::array<std::uint8_t, 16>;

inline constexpr std::int32_t kSubmissionKeyLength = 32;

// Upper-case hexadecimal SHA-256 digest of the content, 64 characters.
std::string digestText(const std::string& content);

// The first 16 characters of the digest text of the patch, then the IV.
SubmissionKey deriveSubmissionKey(const std::string& patchContent,
                                  const SubmissionIv& iv = kSubmissionIv);

std::string sealReport(const std::string& plaintext, const std::uint8_t* key,
                       std::int32_t keyLength, const std::uint8_t* iv);

// Throws CryptoPP::Exception when the text does not decrypt to valid padding.
std::string unsealReport(const std::string& sealedText, const std::uint8_t* key,
                         std::int32_t keyLength, const std::uint8_t* iv);

// Parses 32 hexadecimal digits; false when the text is anything else.
bool parseIvHex(const std::string& hex, SubmissionIv& iv);

} // namespace proclog
