#include "syslog.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "records.h"
#include "sim_state.h"

namespace proclog::testbed {

namespace {

// Late records whose wait is over join the ring; the others wait one call less.
void deliverLateRecords(SimState& state, const FaultModes& faults) {
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < state.lateCount; ++i) {
        LateRecord& late = state.late[i];
        if (late.waits == 0) {
            ringAppend(state.ring, {late.text, late.length});
        } else {
            --late.waits;
            if (kept != i) {
                state.late[kept] = late;
            }
            ++kept;
        }
    }
    state.lateCount = kept;
    if (faults.logDaemon) {
        ringConsumeAll(state.ring);
    }
}

long readSinceClear(SimState& state, char* buffer, std::size_t length, bool clear,
                    const FaultModes& faults) {
    // A noisy system's read starts with the tail of a line, before any "<".
    const std::size_t tail = kStrayLineTail.size();
    if (faults.noisyLog && ringPendingBytes(state.ring) > 0 && length > tail) {
        const std::size_t count =
            ringReadSinceClear(state.ring, buffer + tail, length - tail, clear);
        if (count == 0) {
            return 0;
        }
        std::memcpy(buffer, kStrayLineTail.data(), tail);
        return static_cast<long>(tail + count);
    }
    return static_cast<long>(ringReadSinceClear(state.ring, buffer, length, clear));
}

} // namespace

long simulatedSyslog(int action, char* buffer, int length, const FaultModes& faults) {
    // As with dmesg_restrict set: every action needs the privilege.
    if (geteuid() != 0) {
        return -EPERM;
    }
    SimState& state = simState();
    StateLock lock;
    switch (action) {
    case kActionClose:
    case kActionOpen:
        return 0;
    case kActionRead:
        if (buffer == nullptr || length < 0) {
            return -EINVAL;
        }
        // The kernel would wait for a record; a simulator must never hang its
        // caller, so it answers 0 at once.
        return static_cast<long>(ringConsume(state.ring, buffer, static_cast<std::size_t>(length)));
    case kActionReadAll:
    case kActionReadClear: {
        if (buffer == nullptr || length < 0) {
            return -EINVAL;
        }
        const bool clear = action == kActionReadClear;
        if (clear) {
            ++state.readClearCalls;
            if (state.readClearCalls == faults.readFail) {
                return -EIO;
            }
            deliverLateRecords(state, faults);
        }
        return readSinceClear(state, buffer, static_cast<std::size_t>(length), clear, faults);
    }
    case kActionClear:
        ++state.clearCalls;
        if (state.clearCalls == faults.clearFail) {
            return -EIO;
        }
        ringClear(state.ring);
        return 0;
    case kActionSizeUnread:
        return faults.logDaemon ? 0 : static_cast<long>(ringUnread(state.ring));
    case kActionSizeBuffer:
        return static_cast<long>(kRingCapacity);
    default:
        return -EINVAL;
    }
}

} // namespace proclog::testbed
