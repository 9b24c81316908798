// The simulated kernel's state, in one shared mapping made at load time, so
// the process that loaded the simulator and every child it forks see one
// facility level and one ring buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pthread.h>

#include "ring_buffer.h"

namespace proclog::testbed {

inline constexpr std::size_t kMaxRecordLength = 1536;
inline constexpr std::size_t kMaxLateRecords = 64;

// A kept record that the late-delivery fault holds back.
struct LateRecord {
    std::uint32_t waits; // read-and-clear calls still to pass before it shows
    std::uint32_t length;
    char text[kMaxRecordLength];
};

struct SimState {
    pthread_mutex_t lock; // process-shared and robust
    std::int32_t level;
    std::int64_t loadTimeNanos; // monotonic clock at load: time 0 of the stamps
    std::uint64_t readClearCalls;
    std::uint64_t clearCalls;
    std::uint64_t measuredLogCalls; // log calls with a text other than "\n"
    std::uint64_t noiseSerial;
    std::uint32_t lateCount;
    LateRecord late[kMaxLateRecords];
    RingBuffer ring;
};

// False when the mapping cannot be made.
bool createSimState();
SimState& simState();

// Holds the state's lock; takes over a lock whose holder died.
class StateLock {
  public:
    StateLock();
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

std::int64_t monotonicNanos();

} // namespace proclog::testbed
