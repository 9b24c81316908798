/*
 * Carries one run from the patch file to the sealed submission. runSubmission derives a key from
 * the patch, runs the tests, seals the transcript and opens it again as a check before
 * writeFileAtomically replaces the output. Failures it detects or catches become return statuses,
 * whereas an unreadable patch ends the process inside readPatchFile.
 */
#include "run/submission_run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <cryptopp/cryptlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run/driver.h"
#include "run/shell_command.h"
#include "seal/seal.h"

namespace proclog {

namespace {

// Reads errno, so call it straight after the failed call, before another one can change the value.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool writeAll(int fd, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        // write may take only part of the data, so each turn resumes at the first unwritten byte:
        // if 60 of 100 bytes go out, the next call offers 40 from offset 60.
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// The mode a plain create would give: 0666 less the umask.
mode_t defaultFileMode() {
    // The mask can only be read by setting it, so it is zero for a moment and then put back. A
    // mask of 022 gives mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string readPatchFile() {
    const int fd = open(kPatchPath, O_RDONLY | O_CLOEXEC);
    std::string content;
    bool readable = fd >= 0;
    if (readable) {
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                readable = false; // a folder, or an I/O error: no patch to key with
                break;
            }
            // Zero bytes means end of file, so an empty patch returns an empty string and does not
            // stop the run.
            if (n == 0) {
                break;
            }
            content.append(chunk, static_cast<std::size_t>(n));
        }
        close(fd);
    }
    if (!readable) {
        stopWithLine(kNoPatchLine, kExitNoPatch);
    }
    return content;
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    // The temporary sits beside the target because rename cannot cross file systems.
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkstemp replaces the X's in place, so it needs a writable, NUL-terminated buffer.
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = errnoText("cannot create a temporary file beside " + path);
        return false;
    }
    const std::string temporary(name.data());
    // mkstemp creates the file readable by its owner only, hence the explicit mode. Each later
    // step runs only if the one before succeeded, so error keeps the first failure.
    bool ok = fchmod(fd, defaultFileMode()) == 0;
    if (!ok) {
        error = errnoText("cannot set the mode of " + temporary);
    } else if (!(ok = writeAll(fd, content))) {
        error = errnoText("cannot write " + temporary);
    } else if (!(ok = fsync(fd) == 0)) {
        error = errnoText("cannot flush " + temporary);
    }
    // The descriptor is closed either way, but a failing close is reported only when nothing
    // failed earlier.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errnoText("cannot close " + temporary);
    }
    // The name changes hands only after the content is written, flushed and closed, so a reader
    // finds the old file or the new one, not a partial one.
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errnoText("cannot replace " + path);
    }
    if (!ok) {
        unlink(temporary.c_str());
    }
    return ok;
}

int runSubmission() {
    try {
        const std::string patch = readPatchFile();
        // Deriving the key before the tests means a failure here ends the run before any test
        // starts.
        const SubmissionKey key = deriveSubmissionKey(patch);
        const std::string transcript = runTests();
        const std::string sealed =
            sealReport(transcript, key.data(), kSubmissionKeyLength, kSubmissionIv.data());
        const std::string check =
            unsealReport(sealed, key.data(), kSubmissionKeyLength, kSubmissionIv.data());
        if (check != transcript) {
            reportRunFailure("the sealed transcript does not open back to the transcript; "
                             "submission.bin not written");
            return kExitCheckFailed;
        }
        std::string error;
        if (!writeFileAtomically(kSubmissionPath, sealed, error)) {
            reportRunFailure(error + "; submission.bin not written");
            return kExitWriteFailed;
        }
        return kExitCompleted;
    } catch (const CryptoPP::Exception& e) {
        reportRunFailure(std::string("cryptographic library error: ") + e.what());
        return kExitCryptoFailed;
    } catch (const std::bad_alloc&) {
        reportRunFailure("out of memory");
        return kExitOutOfMemory;
    } catch (const CommandStartError& e) {
        reportRunFailure(e.what());
        return kExitCommandFailed;
    }
}

} // namespace proclog
