#include "verify/copy_out.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_descriptor.h"

namespace proclog {

namespace {

std::string reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The path's components, or nothing when one would leave the folder or name
// it again.
std::optional<std::vector<std::string>> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// An unnamed file in `folder` (a named one where the file system has no
// unnamed ones); `temporary` is the name to remove when it has one.
FileDescriptor openTemporary(const std::filesystem::path& folder, const std::string& name,
                             std::string& temporary) {
    FileDescriptor fd(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (fd.get() >= 0) {
        return fd;
    }
    temporary = (folder / ("." + name + ".tmp-" + std::to_string(getpid()))).string();
    unlink(temporary.c_str());
    return FileDescriptor(
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

// Gives the written file its name, replacing an older one.
bool publish(int fd, const std::string& temporary, const std::filesystem::path& to) {
    if (!temporary.empty()) {
        return rename(temporary.c_str(), to.c_str()) == 0;
    }
    const std::string linked = to.string() + ".tmp-" + std::to_string(getpid());
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    unlink(linked.c_str());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, linked.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return false;
    }
    if (rename(linked.c_str(), to.c_str()) != 0) {
        unlink(linked.c_str());
        return false;
    }
    return true;
}

} // namespace

CopyOutResult copyOut(const CopyOutRequest& request, std::string& error) {
    const std::optional<std::vector<std::string>> parts = componentsOf(request.path);
    if (!parts) {
        error = "'" + request.path + "' is not a path inside the folder";
        return CopyOutResult::Failed;
    }
    FileDescriptor dir(open(request.from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        error = reason("cannot open the folder " + request.from.string());
        return CopyOutResult::Failed;
    }
    // No component is followed: a link anywhere on the way is refused.
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        FileDescriptor next(openat(dir.get(), (*parts)[i].c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            error = reason(request.path + ": " + (*parts)[i] + " is not a folder");
            return CopyOutResult::Refused;
        }
        dir = std::move(next);
    }
    // Non-blocking, so that a FIFO opens at once and is refused below.
    const FileDescriptor in(openat(dir.get(), parts->back().c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0) {
        error = errno == ELOOP ? request.path + " is a symbolic link"
                               : reason("cannot open " + request.path);
        return CopyOutResult::Refused;
    }
    struct stat info {};
    if (fstat(in.get(), &info) != 0) {
        error = reason("cannot examine " + request.path);
        return CopyOutResult::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        error = request.path + " is not a regular file";
        return CopyOutResult::Refused;
    }
    // A hard link made to someone else's file keeps that file's owner.
    if (request.owner && info.st_uid != *request.owner) {
        error = request.path + " belongs to user " + std::to_string(info.st_uid) +
                ", not to the sandbox's " + std::to_string(*request.owner);
        return CopyOutResult::Refused;
    }
    const std::string tooLarge =
        request.path + " is larger than " + std::to_string(request.limit) + " bytes";
    if (static_cast<unsigned long long>(info.st_size) > request.limit) {
        error = tooLarge;
        return CopyOutResult::Refused;
    }

    std::filesystem::path folder = request.to.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::string temporary;
    const FileDescriptor out = openTemporary(folder, request.to.filename().string(), temporary);
    if (out.get() < 0) {
        error = reason("cannot write " + request.to.string());
        return CopyOutResult::Failed;
    }
    const auto abandon = [&](CopyOutResult result, std::string why) {
        if (!temporary.empty()) {
            unlink(temporary.c_str());
        }
        error = std::move(why);
        return result;
    };
    std::vector<char> buffer(1 << 16);
    std::size_t copied = 0;
    for (;;) {
        const ssize_t n = read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0) {
            return abandon(CopyOutResult::Refused, reason("cannot read " + request.path));
        }
        if (n == 0) {
            break;
        }
        // The size was checked before; a file that grows since is still cut off.
        copied += static_cast<std::size_t>(n);
        if (copied > request.limit) {
            return abandon(CopyOutResult::Refused, tooLarge);
        }
        if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
            return abandon(CopyOutResult::Failed, reason("cannot write " + request.to.string()));
        }
    }
    // Its mode as the sandbox gave it (a script stays executable), but never
    // set-id or writable by others.
    if (fchmod(out.get(), info.st_mode & 0755) != 0 || !publish(out.get(), temporary, request.to)) {
        return abandon(CopyOutResult::Failed, reason("cannot write " + request.to.string()));
    }
    return CopyOutResult::Copied;
}

} // namespace proclog
