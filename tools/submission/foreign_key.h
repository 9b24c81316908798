// Trying a submission that did not open against the keys of the other
// folders' patches: two block decryptions per key, so that a whole class can
// be tried against a whole class.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "seal/seal.h"

namespace proclog {

// The cipher text under the Base64, when it is whole blocks.
std::optional<std::string> cipherBlocksOf(std::string_view sealedText);

// True when `cipher` decrypts under `key` to valid padding and a text that
// begins as every transcript does.
bool opensWithKey(const std::string& cipher, const SubmissionKey& key, const SubmissionIv& iv);

} // namespace proclog
