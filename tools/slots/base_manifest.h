// The base's trees carry a manifest of their files' digests, checked every
// time verify starts: a base that no longer matches it is built again, and
// damage to objects alone is mended by building those objects again.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace proclog {

// The SHA-256 of a file's bytes in hex, or nothing when it cannot be read.
std::optional<std::string> fileDigest(const std::filesystem::path& file);

// "DIGEST  PATH" for every regular file under the named folders of DIR (not
// followed into links), sorted by path, as sha256sum writes them. Hashed
// over `workers` threads; `progress(done, total)` now and then. Nothing when
// a file cannot be read.
std::optional<std::string>
baseManifest(const std::filesystem::path& dir, const std::vector<std::string>& folders,
             unsigned workers,
             const std::function<void(std::size_t, std::size_t)>& progress = nullptr);

// The paths whose lines differ between two manifests, sorted, once each.
std::vector<std::string> manifestDifferences(const std::string& expected,
                                             const std::string& actual);

// Whether building the objects again can mend the damage: only object files
// differ, the configuration among none of them.
bool mendableByBuilding(const std::vector<std::string>& damaged);

} // namespace proclog
