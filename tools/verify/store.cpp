#include "verify/store.h"

#include <fstream>

#include "seal/seal.h"

namespace proclog {

namespace fs = std::filesystem;

Store::Store(fs::path root, std::string harnessDigest)
    : root_(std::move(root)), harnessDigest_(std::move(harnessDigest)) {}

std::string Store::keyOf(const std::string& patch, const std::string& libproclog,
                         const std::string& libconnector) const {
    return digestText(digestText(patch) + digestText(libproclog) + digestText(libconnector) +
                      harnessDigest_)
        .substr(0, 32);
}

bool Store::complete(const std::string& key) const {
    std::error_code ignored;
    return fs::exists(dir(key) / "complete", ignored);
}

void Store::markComplete(const std::string& key) const {
    writeWhole(dir(key) / "complete", "");
}

bool Store::stage(const std::string& key, const std::string& patch, const std::string& libproclog,
                  const std::string& libconnector) const {
    std::error_code failure;
    fs::remove_all(dir(key), failure);
    fs::create_directories(inputDir(key), failure);
    return !failure && writeWhole(inputDir(key) / "p1.diff", patch) &&
           writeWhole(inputDir(key) / "libproclog.so", libproclog) &&
           writeWhole(inputDir(key) / "libconnector.so", libconnector);
}

bool auditChosen(const std::string& key, unsigned percent) {
    if (key.size() < 4) {
        return false;
    }
    return std::stoul(key.substr(0, 4), nullptr, 16) % 100 < percent;
}

std::string resultsFolderName(const std::string& name) {
    std::string safe;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    if (safe.empty() || safe.starts_with(".")) {
        safe.insert(0, "_");
    }
    // Room for the suffix within a file name's 255 bytes.
    constexpr std::size_t kLongest = 200;
    if (safe.size() > kLongest) {
        safe.resize(kLongest);
    }
    if (safe != name) {
        safe += "-" + digestText(name).substr(0, 8);
    }
    return safe;
}

bool writeWhole(const fs::path& path, const std::string& content) {
    const fs::path temporary = path.string() + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) {
            return false;
        }
    }
    std::error_code failure;
    fs::rename(temporary, path, failure);
    return !failure;
}

} // namespace proclog
