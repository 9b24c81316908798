// Winnowing (Schleimer, Wilkerson, Aiken 2003): of the hashes of every run
// of k tokens, the smallest in each window of w consecutive ones. Any match
// of at least k + w - 1 tokens shares a fingerprint; none shorter than k
// tokens can.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "similar/canonical_tokens.h"

namespace proclog::similar {

struct WinnowSettings {
    std::size_t k = 12;     // tokens in a k-gram: the noise threshold
    std::size_t window = 8; // k-grams in a window; guarantee threshold k + window - 1
};

struct Fingerprint {
    std::uint64_t hash = 0;
    std::uint32_t token = 0;     // where its k-gram starts
    std::uint32_t firstLine = 0; // the added lines its k-gram spans
    std::uint32_t lastLine = 0;
    // The same lines' tokens as written: equal in two patches when the match
    // is textual, different when only the canonical forms agree.
    std::uint64_t rawHash = 0;
};

// The hash of every k-gram, file by file: no k-gram spans two files, so a
// file moved or split keeps its own fingerprints.
std::vector<std::uint64_t> kgramHashes(const TokenStream& tokens, std::size_t k);

// The winnowed fingerprints of `tokens`, in token order; each chosen k-gram
// once, however many windows choose it.
std::vector<Fingerprint> winnow(const TokenStream& tokens, const WinnowSettings& settings);

// A digest of the patch with whitespace and line numbers left out and the
// files in any order (as git patch-id --stable): equal for exact copies.
std::string patchDigest(const ParsedPatch& patch);

} // namespace proclog::similar
