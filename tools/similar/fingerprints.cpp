/*
 * Turns a token stream into a thinned list of hashes with their positions, and a whole patch into
 * one digest. forEachKgram walks each file with a rolling sum and hands every k-gram's start and
 * mixed hash to a callback. kgramHashes collects them all, while winnow buffers one file's at a
 * time, picks window minima and lets printAt add lines only to those chosen. Both use the same
 * walk, so their hashes can be compared as long as k is the same. patchDigest needs no tokens: it
 * hashes squeezed text through sha256Hex.
 */
#include "similar/fingerprints.h"

#include <algorithm>
#include <cctype>

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

namespace proclog::similar {

namespace {

// Odd on purpose: sums wrap modulo 2^64, and an even factor would shift the older tokens of a
// k-gram out of the sum.
constexpr std::uint64_t kBase = 0x100000001b3ull;

// splitmix64's finaliser: the rolling sum's low bits are poor, and the
// window's minimum should fall anywhere.
std::uint64_t mixed(std::uint64_t value) {
    // Each step can be undone, so two different rolling sums never become equal here.
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ull;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

// Calls `each(start, hash)` for every k-gram of one file's tokens.
template <typename Each> void forEachKgram(const TokenStream& tokens, std::size_t k, Each each) {
    std::uint64_t top = 1; // kBase^(k-1)
    for (std::size_t i = 1; i < k; ++i) {
        top *= kBase;
    }
    for (std::size_t file = 0; file < tokens.fileStarts.size(); ++file) {
        const std::size_t begin = tokens.fileStarts[file];
        const std::size_t end =
            file + 1 < tokens.fileStarts.size() ? tokens.fileStarts[file + 1] : tokens.kinds.size();
        // A file shorter than k tokens yields nothing. The test for zero also keeps `i - k` below
        // from ever running with an empty k-gram.
        if (k == 0 || end - begin < k) {
            continue;
        }
        std::uint64_t rolling = 0;
        for (std::size_t i = begin; i < end; ++i) {
            // The oldest token leaves before the sum is multiplied, while its factor is still
            // kBase^(k-1). With k = 3, at the fourth token the first is taken out as kBase^2 times
            // its kind.
            if (i >= begin + k) {
                rolling -= top * tokens.kinds[i - k];
            }
            rolling = rolling * kBase + tokens.kinds[i];
            if (i + 1 >= begin + k) {
                each(i + 1 - k, mixed(rolling));
            }
        }
    }
}

std::string squeezed(const std::string& line) {
    std::string out;
    for (const char c : line) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            out += c;
        }
    }
    return out;
}

std::string sha256Hex(const std::string& text) {
    CryptoPP::SHA256 sha;
    std::string digest;
    CryptoPP::byte raw[CryptoPP::SHA256::DIGESTSIZE];
    sha.CalculateDigest(raw, reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
    // The encoder owns the sink, and the sink writes into `digest`; MessageEnd flushes it before
    // the string is returned. The `false` asks for lower case.
    CryptoPP::HexEncoder hex(new CryptoPP::StringSink(digest), false);
    hex.Put(raw, sizeof raw);
    hex.MessageEnd();
    return digest;
}

// A canonical form may reorder statements: a k-gram spans the lines from
// the first to the last of its tokens, in whatever order they come.
Fingerprint printAt(const TokenStream& tokens, std::size_t at, std::size_t k, std::uint64_t hash) {
    Fingerprint print{hash, static_cast<std::uint32_t>(at), tokens.lines[at], tokens.lines[at]};
    for (std::size_t i = at + 1; i < at + k; ++i) {
        print.firstLine = std::min(print.firstLine, tokens.lines[i]);
        print.lastLine = std::max(print.lastLine, tokens.lines[i]);
    }
    if (print.lastLine < tokens.lineHashes.size()) {
        std::uint64_t raw = 0;
        // The fold depends on order, so the same lines in another order give another rawHash even
        // where the k-gram's hash agrees.
        for (std::uint32_t line = print.firstLine; line <= print.lastLine; ++line) {
            raw = mixed(raw ^ tokens.lineHashes[line]);
        }
        print.rawHash = raw;
    }
    return print;
}

} // namespace

std::vector<std::uint64_t> kgramHashes(const TokenStream& tokens, std::size_t k) {
    std::vector<std::uint64_t> hashes;
    forEachKgram(tokens, k, [&](std::size_t, std::uint64_t hash) { hashes.push_back(hash); });
    return hashes;
}

std::vector<Fingerprint> winnow(const TokenStream& tokens, const WinnowSettings& settings) {
    std::vector<Fingerprint> prints;
    const std::size_t k = settings.k;
    const std::size_t w = std::max<std::size_t>(1, settings.window);
    std::vector<std::pair<std::size_t, std::uint64_t>> grams; // one file's
    const auto choose = [&] {
        // The rightmost smallest hash of each window; one that stays the
        // smallest as the window moves is taken once.
        std::size_t chosen = grams.size();
        // A file with fewer than w k-grams still gets one window over all of them, so short files
        // are not lost.
        const std::size_t windows = grams.size() >= w ? grams.size() - w + 1 : 1;
        for (std::size_t start = 0; start < windows; ++start) {
            const std::size_t stop = std::min(grams.size(), start + w);
            std::size_t smallest = start;
            for (std::size_t i = start + 1; i < stop; ++i) {
                // With w = 3 and hashes 5, 3, 3, 9, both windows settle on the second 3 because
                // ties move right, and one print comes out instead of two.
                if (grams[i].second <= grams[smallest].second) {
                    smallest = i;
                }
            }
            if (smallest != chosen) {
                chosen = smallest;
                prints.push_back(printAt(tokens, grams[smallest].first, k, grams[smallest].second));
            }
        }
        grams.clear();
    };
    std::size_t fileEnd = 0;
    std::size_t file = 0;
    forEachKgram(tokens, k, [&](std::size_t start, std::uint64_t hash) {
        // The first k-gram past the file's end closes the buffer, so no window mixes two files.
        // The last file has no successor and is closed after the walk.
        if (start >= fileEnd && !grams.empty()) {
            choose();
        }
        // Loops rather than steps, since files too short for a k-gram never reach this callback
        // and must be skipped over.
        while (file < tokens.fileStarts.size() && tokens.fileStarts[file] <= start) {
            ++file;
            fileEnd =
                file < tokens.fileStarts.size() ? tokens.fileStarts[file] : tokens.kinds.size();
        }
        grams.emplace_back(start, hash);
    });
    if (!grams.empty()) {
        choose();
    }
    return prints;
}

std::string patchDigest(const ParsedPatch& patch) {
    std::vector<std::string> files;
    for (const PatchFile& file : patch.files) {
        std::string text = squeezed(file.path()) + "\n";
        for (const std::string& removed : file.removed) {
            text += "-" + squeezed(removed) + "\n";
        }
        for (const AddedLine& added : file.added) {
            text += "+" + squeezed(added.text) + "\n";
        }
        files.push_back(sha256Hex(text));
    }
    // The digests have equal length, so joining them in sorted order is unambiguous and the order
    // of files drops out.
    std::sort(files.begin(), files.end());
    std::string all;
    for (const std::string& digest : files) {
        all += digest;
    }
    return sha256Hex(all);
}

} // namespace proclog::similar
