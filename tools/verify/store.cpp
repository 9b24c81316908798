/*
 * Files re-runs in folders named by a digest of their inputs and decides whether a kept one still
 * counts. stage empties the key's folder and writes the inputs; once the unit folder is filled,
 * markComplete seals both, and complete recomputes that seal and compares. seal and sealed do the
 * same for one folder, and all four refuse a folder that failedForTheMachinery reports. Marks lie
 * beside the folders they cover, so writing one does not change what it seals. The lock on the
 * results folder and the choice of audits stand apart from this.
 */
#include "verify/store.h"

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include "base/bounded_file.h"
#include "seal/seal.h"
#include "verify/rerun.h"

namespace proclog {

namespace fs = std::filesystem;

Store::Store(fs::path root, std::string machineryDigest, std::string sealKey)
    : root_(std::move(root)), machineryDigest_(std::move(machineryDigest)),
      sealKey_(std::move(sealKey)) {}

// Each text is digested before joining, so bytes cannot move from the end of one to the start of
// the next and give the same key. An empty kernelSetting adds nothing.
std::string Store::keyOf(const std::string& patch, const std::string& libproclog,
                         const std::string& libconnector, const std::string& kernelSetting) const {
    return digestText(digestText(patch) + digestText(libproclog) + digestText(libconnector) +
                      machineryDigest_ +
                      (kernelSetting.empty() ? std::string() : digestText(kernelSetting)))
        .substr(0, 32);
}

namespace {

// No file a unit leaves comes near this (the kernel image is a few MiB).
constexpr std::size_t kMaxSealedFileBytes = 256u << 20;

std::string keyedDigest(const std::string& secret, const std::string& text) {
    std::string mac;
    CryptoPP::HMAC<CryptoPP::SHA256> hmac(reinterpret_cast<const CryptoPP::byte*>(secret.data()),
                                          secret.size());
    // The `true` pumps the whole text inside the constructor, so mac is full when this statement
    // ends. The source owns and deletes the chained filters; hmac is only referred to and must
    // outlive them.
    CryptoPP::StringSource(
        text, true,
        new CryptoPP::HashFilter(hmac, new CryptoPP::HexEncoder(new CryptoPP::StringSink(mac))));
    return mac;
}

// Every entry below `folder` with its kind and, for files, its digest,
// sorted; empty with `ok` false when one cannot be read.
std::string manifestOf(const fs::path& folder, bool& ok) {
    std::vector<std::string> lines;
    std::error_code failure;
    for (auto it = fs::recursive_directory_iterator(folder, failure);
         !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
        const fs::path relative = it->path().lexically_relative(folder);
        const fs::file_status status = it->symlink_status(failure);
        if (fs::is_directory(status)) {
            lines.push_back(relative.string() + "\0d\n");
        } else if (fs::is_regular_file(status)) {
            std::string content;
            std::string error;
            if (!readBoundedFile(it->path().string(), kMaxSealedFileBytes, content, error)) {
                ok = false;
                return {};
            }
            lines.push_back(relative.string() + "\0f " + digestText(content) + "\n");
        } else {
            lines.push_back(relative.string() + "\0other\n"); // never left by a unit
        }
    }
    ok = ok && !failure;
    // Directory iteration has no fixed order: unsorted, the same files could give two different
    // seals.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    return text;
}

} // namespace

// The text starts with the key and names each folder, so a mark copied from another key or folder
// does not match. Folder order counts: making and checking a mark must pass the same list. Empty
// means no seal could be made, as when a folder is absent or is a symbolic link, and callers must
// test for that.
std::string Store::sealOf(const std::string& key, const std::vector<std::string>& folders) const {
    std::string text = key + "\n";
    bool ok = true;
    for (const std::string& folder : folders) {
        std::error_code failure;
        if (!fs::is_directory(fs::symlink_status(dir(key) / folder, failure))) {
            return {};
        }
        text += folder + "/\n" + manifestOf(dir(key) / folder, ok);
    }
    return ok ? keyedDigest(sealKey_, text) : std::string();
}

bool Store::complete(const std::string& key, bool* tampered) const {
    if (tampered != nullptr) {
        *tampered = false;
    }
    // One kept by an earlier verify is tried again: the machine may be mended.
    if (failedForTheMachinery(unitDir(key))) {
        return false;
    }
    std::string kept;
    std::string error;
    if (!readBoundedFile((dir(key) / "complete").string(), 256, kept, error)) {
        return false;
    }
    // Once a mark was read, folders that cannot be sealed again count as tampered too, for example
    // when unit is gone. The earlier returns leave `tampered` false.
    const std::string wanted = sealOf(key, {"input", "unit"});
    const bool intact = !wanted.empty() && kept == wanted;
    if (tampered != nullptr) {
        *tampered = !intact;
    }
    return intact;
}

bool Store::markComplete(const std::string& key) const {
    if (failedForTheMachinery(unitDir(key))) {
        return false;
    }
    const std::string mark = sealOf(key, {"input", "unit"});
    return !mark.empty() && writeWhole(dir(key) / "complete", mark);
}

bool Store::sealed(const std::string& key, const std::string& folder) const {
    if (failedForTheMachinery(dir(key) / folder)) {
        return false;
    }
    std::string kept;
    std::string error;
    if (!readBoundedFile((dir(key) / (folder + ".seal")).string(), 256, kept, error)) {
        return false;
    }
    const std::string wanted = sealOf(key, {folder});
    return !wanted.empty() && kept == wanted;
}

bool Store::seal(const std::string& key, const std::string& folder) const {
    if (failedForTheMachinery(dir(key) / folder)) {
        return false;
    }
    const std::string mark = sealOf(key, {folder});
    return !mark.empty() && writeWhole(dir(key) / (folder + ".seal"), mark);
}

bool Store::stage(const std::string& key, const std::string& patch, const std::string& libproclog,
                  const std::string& libconnector) const {
    std::error_code failure;
    // Takes the old marks away together with the folders they covered. Only input is made again
    // here; while there is no unit folder, markComplete returns false.
    fs::remove_all(dir(key), failure);
    fs::create_directories(inputDir(key), failure);
    return !failure && writeWhole(inputDir(key) / "p1.diff", patch) &&
           writeWhole(inputDir(key) / "libproclog.so", libproclog) &&
           writeWhole(inputDir(key) / "libconnector.so", libconnector);
}

std::optional<FolderLock> FolderLock::take(const fs::path& file, std::string& error) {
    // O_CLOEXEC keeps programs started later from inheriting the descriptor and with it the lock.
    // There is no O_TRUNC, because the file may hold the name of the process that has the lock.
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open the lock " + file.string();
        return std::nullopt;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char holder[256] = {};
        const ssize_t got = pread(fd, holder, sizeof holder - 1, 0);
        std::string who(holder, got > 0 ? static_cast<std::size_t>(got) : 0);
        // If only line feeds were read, or nothing, npos + 1 wraps to 0 and the whole text is
        // erased.
        who.erase(who.find_last_not_of('\n') + 1);
        close(fd);
        error = "another verify is using the results folder " + file.parent_path().string() + " (" +
                (who.empty() ? std::string("it has not said who it is") : who) +
                "); wait for it to end, or choose another --out";
        return std::nullopt;
    }
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string who = "process " + std::to_string(getpid()) + " on " + host + "\n";
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, who.data(), who.size(), 0) != static_cast<ssize_t>(who.size())) {
        close(fd);
        error = "cannot write the lock " + file.string();
        return std::nullopt;
    }
    return FolderLock(fd);
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool auditChosen(const std::string& key, unsigned percent) {
    if (key.size() < 4) {
        return false;
    }
    // A key starting "00ff" is 255, which leaves 55, so it is chosen from 56 percent up. stoul
    // throws if the key does not start with a number in hex.
    return std::stoul(key.substr(0, 4), nullptr, 16) % 100 < percent;
}

bool writeWhole(const fs::path& path, const std::string& content) {
    const fs::path temporary = path.string() + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes the buffer, so a full disk is noticed before the rename replaces the old
        // file.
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
