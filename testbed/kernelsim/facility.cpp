/*
 * Plays the kernel side of the three calls: logging a text, setting the level and reading it.
 * Failures come back as negative errno values, as from a system call, not through errno. A log
 * call checks the level, copies the text, applies the crash and hang faults, then filters by the
 * current level and stores a formatted record, at once or held back. Level, ring and counters live
 * in one shared SimState, which is changed under StateLock.
 */
#include "facility.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "proclog_contract.h"
#include "records.h"
#include "sim_state.h"

namespace proclog::testbed {

namespace {

bool inLevelRange(std::int32_t level) {
    return level >= PROCLOG_LEVEL_MIN && level <= PROCLOG_LEVEL_MAX;
}

// The kernel takes the level argument as an int: the low 32 bits of the word.
std::int32_t levelOf(std::uint64_t word) {
    // The word 0x100000003 becomes 3, and 0xFFFFFFFF becomes -1, which the range check then
    // refuses.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
}

// The caller's own memory; on a kernel without process_vm_readv (the test
// VM's, where a library can carry this simulator) through /proc/self/mem.
// Either fails on an address that is not mapped.
ssize_t readOwnMemory(char* into, std::uint64_t at, std::size_t want) {
    iovec local{into, want};
    iovec remote{reinterpret_cast<void*>(at), want};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got >= 0 || errno != ENOSYS) {
        return got;
    }
    const int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const ssize_t read = pread(fd, into, want, static_cast<off_t>(at));
    close(fd);
    return read;
}

// Copies the caller's string as the kernel would, without trusting the
// address: a text that is not readable up to its end is -EFAULT, not a crash.
long takeText(std::uint64_t address, std::string& text) {
    if (address == 0) {
        return -EFAULT;
    }
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    char chunk[PROCLOG_TEXT_MAX];
    std::uint64_t at = address;
    while (text.size() < PROCLOG_TEXT_MAX) {
        // Stops each read at a page boundary, so a string that ends just before an unmapped page
        // is still read. With 4096-byte pages and an address 16 bytes before a boundary, the reads
        // are 16 and then at most 1007 bytes.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(PROCLOG_TEXT_MAX - text.size(), page - at % page));
        const ssize_t got = readOwnMemory(chunk, at, want);
        // A read of zero bytes counts as a fault too; otherwise the loop would make no progress.
        if (got <= 0) {
            return -EFAULT;
        }
        const auto count = static_cast<std::size_t>(got);
        const void* end = std::memchr(chunk, '\0', count);
        if (end != nullptr) {
            text.append(chunk, static_cast<std::size_t>(static_cast<const char*>(end) - chunk));
            return 0;
        }
        text.append(chunk, count);
        at += count;
    }
    return 0; // cut at the limit
}

// PR_GET_NAME fills at most 16 bytes, terminator included, so the zeroed 17-byte buffer always
// ends in a NUL.
std::string callerComm() {
    char comm[17] = {};
    prctl(PR_GET_NAME, comm, 0, 0, 0);
    return comm;
}

void appendNoise(SimState& state, std::int64_t sinceLoad) {
    for (int i = 0; i < kNoiseRecordsPerBurst; ++i) {
        ringAppend(state.ring, noiseRecord(++state.noiseSerial, sinceLoad));
    }
    ringAppend(state.ring, angleBracketRecord(sinceLoad));
}

// Expects the caller to hold the state lock. A record held back returns early and so is not
// consumed by the log daemon here.
void keepRecord(SimState& state, const std::string& record, const FaultModes& faults) {
    if (faults.lateDelivery > 0) {
        if (state.lateCount == kMaxLateRecords) {
            // No room to hold it back any longer: the oldest shows now.
            ringAppend(state.ring, {state.late[0].text, state.late[0].length});
            std::copy(state.late + 1, state.late + kMaxLateRecords, state.late);
            --state.lateCount;
        }
        LateRecord& late = state.late[state.lateCount];
        late.waits = faults.lateDelivery;
        late.length = static_cast<std::uint32_t>(std::min(record.size(), kMaxRecordLength));
        std::memcpy(late.text, record.data(), late.length);
        ++state.lateCount;
        return;
    }
    ringAppend(state.ring, record);
    if (faults.logDaemon) {
        ringConsumeAll(state.ring);
    }
}

} // namespace

// The order of the checks decides the answer: a bad level gives -EINVAL even when the text address
// is bad as well.
LogOutcome facilityLog(std::uint64_t textWord, std::uint64_t levelWord, bool viaLibrary,
                       const FaultModes& faults) {
    LogOutcome outcome;
    const std::int32_t level = levelOf(levelWord);
    if (!inLevelRange(level)) {
        outcome.raw = -EINVAL;
        return outcome;
    }
    outcome.raw = takeText(textWord, outcome.text);
    if (outcome.raw != 0) {
        return outcome;
    }
    outcome.textTaken = true;
    // A text of a lone line feed is exempt from the crash, hang and noise faults and is not
    // counted.
    const bool measured = outcome.text != "\n";
    if (faults.crashChild && measured) {
        outcome.crash = true;
        return outcome;
    }
    if (faults.hangCall > 0 && measured) {
        // Held only for this block, so it is released before the lock further down is taken.
        StateLock lock;
        outcome.hang = ++simState().measuredLogCalls == faults.hangCall;
        if (outcome.hang) {
            return outcome;
        }
    }
    // Set before any filtering, so a dropped message returns the same result as a kept one.
    outcome.raw = level;

    const std::string comm = callerComm();
    SimState& state = simState();
    StateLock lock;
    const std::int64_t sinceLoad = monotonicNanos() - state.loadTimeNanos;
    if (faults.noisyLog && measured) {
        // Added ahead of the level check, so noise appears even when the message itself is
        // dropped.
        appendNoise(state, sinceLoad);
        if (faults.logDaemon) {
            ringConsumeAll(state.ring);
        }
    }
    // Lower numbers are more urgent: at level 4 a message of level 4 is kept and one of level 5 is
    // dropped.
    if (level > state.level && !faults.keepSuppressed) {
        return outcome;
    }
    if (faults.syscallSilent && !viaLibrary) {
        return outcome;
    }
    // The wrong tag wraps round, so level 7 is tagged 0, while the second field keeps the true
    // level.
    const RecordFields fields{faults.wrongLevelTag ? (level + 1) % 8 : level,
                              level,
                              comm,
                              static_cast<int>(getpid()),
                              outcome.text,
                              faults.blankLayout};
    keepRecord(state, formatRecord(fields, sinceLoad), faults);
    return outcome;
}

// Range is checked before permission, so an ordinary user asking for level 9 gets -EINVAL. With
// acceptOutOfRange, 9 is masked to 1 and a permitted caller receives 0x101.
long facilitySetLevel(std::uint64_t levelWord, const FaultModes& faults) {
    std::int32_t level = levelOf(levelWord);
    if (!inLevelRange(level)) {
        if (!faults.acceptOutOfRange) {
            return -EINVAL;
        }
        // A patch that masks the level instead of checking it.
        level &= PROCLOG_LEVEL_MAX;
    }
    if (geteuid() != 0 && !faults.noPermissionCheck) {
        return -EPERM;
    }
    StateLock lock;
    simState().level = level;
    return PROCLOG_SET_RESULT_BASE + level;
}

long facilityGetLevel() {
    StateLock lock;
    return PROCLOG_GET_RESULT_BASE + simState().level;
}

} // namespace proclog::testbed
