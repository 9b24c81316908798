// The simulated kernel ring buffer: whole records in a fixed byte ring, the
// oldest falling out when it is full. Positions are byte offsets that only
// grow, so "since the last clear" and "not yet consumed" are plain compares.
// Lives in shared memory: no pointers, no constructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace proclog::testbed {

inline constexpr std::size_t kRingCapacity = 128 * 1024;

struct RingBuffer {
    std::uint64_t first;       // oldest record still held
    std::uint64_t next;        // where the next record goes
    std::uint64_t clearPos;    // the last clear (READ_CLEAR, CLEAR)
    std::uint64_t readPos;     // what the consuming read (READ) has taken
    std::uint64_t readPartial; // bytes of the record at readPos already taken
    char bytes[kRingCapacity];
};

void ringAppend(RingBuffer& ring, std::string_view record);

// Bytes of the records since the last clear.
std::size_t ringPendingBytes(const RingBuffer& ring);

// READ_ALL and READ_CLEAR: the newest whole records since the last clear that
// fit into `length` bytes, oldest first. With `clear`, everything since the
// last clear is gone afterwards, also what did not fit.
std::size_t ringReadSinceClear(RingBuffer& ring, char* out, std::size_t length, bool clear);

void ringClear(RingBuffer& ring);

// READ: takes whole records from the consuming position on while they fit; a
// first record longer than `length` is taken in part.
std::size_t ringConsume(RingBuffer& ring, char* out, std::size_t length);

// Bytes not yet taken by ringConsume (SIZE_UNREAD); clears do not lower it.
std::size_t ringUnread(const RingBuffer& ring);

// Marks everything as consumed, as a log daemon reading the kernel log would.
void ringConsumeAll(RingBuffer& ring);

} // namespace proclog::testbed
