/*
 * Reads a whole file into memory under a size limit, refusing anything but a regular file. The
 * path is opened once, and the later checks and reads use that descriptor, so a path swapped in
 * the meantime cannot change which file is read.
 */
#include "base/bounded_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_descriptor.h"

namespace proclog {

bool readBoundedFile(const std::string& path, std::size_t limit, std::string& content,
                     std::string& error, LastLink link) {
    // O_NONBLOCK: a FIFO planted under the expected name must not hang us.
    const int noLink = link == LastLink::Refuse ? O_NOFOLLOW : 0;
    const FileDescriptor fd(
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noLink));
    // errno is still the one open() left: wrapping the descriptor and calling get() make no system
    // call.
    if (fd.get() < 0 && errno == ELOOP && link == LastLink::Refuse) {
        error = path + " is a symbolic link";
        return false;
    }
    if (fd.get() < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        error = "cannot examine " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    // A file of exactly `limit` bytes passes. This early check spares reading a file already too
    // large.
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        error = path + " is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    // Failures above leave the caller's content untouched; a failure in the loop below can leave
    // part of the file in it.
    content.clear();
    content.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            return true;
        }
        // The file may grow while we read it; the bound holds regardless.
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            error = path + " is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        content.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace proclog
