/*
 * Hashes a base's folders with SHA-256 into one text and tells what differs between two such
 * texts. baseManifest gathers and sorts the paths, then has fileDigest hash them on several
 * threads. manifestDifferences turns two manifests into a list of paths, which mendableByBuilding
 * judges by their prefix. That works because the paths are kept relative to the base, folder name
 * included.
 */
#include "slots/base_manifest.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include "base/parallel.h"

namespace proclog {

namespace fs = std::filesystem;

std::optional<std::string> fileDigest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    CryptoPP::SHA256 hash;
    std::array<char, 1 << 16> buffer{};
    while (in) {
        in.read(buffer.data(), buffer.size());
        // The last read falls short and ends the loop, but gcount still counts the bytes it
        // brought, so they are hashed before the stream is tested again.
        hash.Update(reinterpret_cast<const CryptoPP::byte*>(buffer.data()),
                    static_cast<std::size_t>(in.gcount()));
    }
    // End of file is the normal way out. bad() marks a failed read, which would otherwise give the
    // digest of part of a file.
    if (in.bad()) {
        return std::nullopt;
    }
    std::array<CryptoPP::byte, CryptoPP::SHA256::DIGESTSIZE> digest{};
    hash.Final(digest.data());
    std::string hex;
    // The encoder owns the sink and deletes it; `hex` is held by reference. False asks for
    // lowercase digits.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), false);
    encoder.Put(digest.data(), digest.size());
    encoder.MessageEnd();
    return hex;
}

std::optional<std::string>
baseManifest(const fs::path& dir, const std::vector<std::string>& folders, unsigned workers,
             const std::function<void(std::size_t, std::size_t)>& progress) {
    std::vector<std::string> paths;
    for (const std::string& folder : folders) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(dir / folder, error), end; it != end;
             it.increment(error)) {
            if (error) {
                return std::nullopt;
            }
            if (it->symlink_status(error).type() == fs::file_type::regular) {
                paths.push_back(it->path().lexically_relative(dir).generic_string());
            }
        }
        // A folder that cannot be opened puts the iterator at its end at once, so the loop is
        // skipped and the failure shows here.
        if (error) {
            return std::nullopt;
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::optional<std::string>> digests(paths.size());
    // The vector has its full size already and a call writes to its own element alone, so the
    // threads need no lock and may finish in any order.
    forEachParallel(
        paths.size(), workers, [&](std::size_t i) { digests[i] = fileDigest(dir / paths[i]); },
        progress);
    std::string manifest;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!digests[i]) {
            return std::nullopt;
        }
        manifest += *digests[i] + "  " + paths[i] + "\n";
    }
    return manifest;
}

std::vector<std::string> manifestDifferences(const std::string& expected,
                                             const std::string& actual) {
    auto linesOf = [](std::string_view text) {
        std::set<std::string_view> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.insert(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    };
    const std::set<std::string_view> before = linesOf(expected);
    const std::set<std::string_view> after = linesOf(actual);
    std::set<std::string> paths;
    auto pathsOnlyIn = [&paths](const std::set<std::string_view>& these,
                                const std::set<std::string_view>& others) {
        for (const std::string_view line : these) {
            const std::size_t gap = line.find("  ");
            // A changed file has a line in both manifests with different digests, so both passes
            // find its path and the set keeps one. The first double space ends the digest, so a
            // path may hold spaces itself.
            if (!others.contains(line) && gap != std::string_view::npos) {
                paths.emplace(line.substr(gap + 2));
            }
        }
    };
    pathsOnlyIn(before, after);
    pathsOnlyIn(after, before);
    return {paths.begin(), paths.end()};
}

bool mendableByBuilding(const std::vector<std::string>& damaged) {
    // all_of is true for an empty list, so no damage has to be ruled out first.
    return !damaged.empty() &&
           std::all_of(damaged.begin(), damaged.end(), [](const std::string& path) {
               return path.starts_with("obj/") && path != "obj/.config";
           });
}

} // namespace proclog
