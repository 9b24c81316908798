/*
 * Keeps variable-length records in a circular byte array, addressed by growing offsets that are
 * reduced modulo the capacity when bytes are copied. Appending moves first past the oldest records
 * to make room, and readers walk from record to record by the stored lengths. The clear and
 * consuming positions move independently and may lag behind first, so readers start no earlier
 * than first. Nothing here takes a lock; callers sharing a ring must hold one.
 */
#include "ring_buffer.h"

#include <algorithm>
#include <cstring>

namespace proclog::testbed {

namespace {

// Each record is stored as a 4-byte length followed by its text.
constexpr std::size_t kHeader = sizeof(std::uint32_t);

// A range that crosses the end of the array is copied in two pieces: 4 bytes at 131070 take 2 from
// the end and 2 from the start.
void copyOut(const RingBuffer& ring, std::uint64_t at, char* out, std::size_t count) {
    const std::size_t offset = static_cast<std::size_t>(at % kRingCapacity);
    const std::size_t head = std::min(count, kRingCapacity - offset);
    std::memcpy(out, ring.bytes + offset, head);
    std::memcpy(out + head, ring.bytes, count - head);
}

void copyIn(RingBuffer& ring, std::uint64_t at, const char* in, std::size_t count) {
    const std::size_t offset = static_cast<std::size_t>(at % kRingCapacity);
    const std::size_t head = std::min(count, kRingCapacity - offset);
    std::memcpy(ring.bytes + offset, in, head);
    std::memcpy(ring.bytes, in + head, count - head);
}

std::size_t lengthAt(const RingBuffer& ring, std::uint64_t at) {
    std::uint32_t length = 0;
    copyOut(ring, at, reinterpret_cast<char*>(&length), kHeader);
    return length;
}

std::uint64_t after(const RingBuffer& ring, std::uint64_t at) {
    return at + kHeader + lengthAt(ring, at);
}

// A position that fell out of the ring stands for the oldest record held.
std::uint64_t held(const RingBuffer& ring, std::uint64_t position) {
    return std::max(position, ring.first);
}

std::size_t textBytesFrom(const RingBuffer& ring, std::uint64_t from) {
    std::size_t total = 0;
    for (std::uint64_t at = held(ring, from); at < ring.next; at = after(ring, at)) {
        total += lengthAt(ring, at);
    }
    return total;
}

} // namespace

void ringAppend(RingBuffer& ring, std::string_view record) {
    // The cut makes the record fit an empty ring, so the loop below ends at the latest when first
    // reaches next.
    const std::size_t length = std::min(record.size(), kRingCapacity - kHeader);
    const std::size_t needed = kHeader + length;
    while (ring.next + needed - ring.first > kRingCapacity) {
        // The partial count belongs to the record being dropped; kept, it would skip bytes of the
        // following one.
        if (ring.first == ring.readPos) {
            ring.readPartial = 0;
        }
        ring.first = after(ring, ring.first);
    }
    // Text first, then the positions: a writer killed in between leaves the
    // ring as it was.
    const auto header = static_cast<std::uint32_t>(length);
    copyIn(ring, ring.next, reinterpret_cast<const char*>(&header), kHeader);
    copyIn(ring, ring.next + kHeader, record.data(), length);
    ring.next += needed;
}

std::size_t ringPendingBytes(const RingBuffer& ring) {
    return textBytesFrom(ring, ring.clearPos);
}

std::size_t ringReadSinceClear(RingBuffer& ring, char* out, std::size_t length, bool clear) {
    std::size_t total = ringPendingBytes(ring);
    std::uint64_t start = held(ring, ring.clearPos);
    // The oldest records are given up until the rest fits: texts of 10, 20 and 30 bytes with
    // length 55 leave 20 and 30. If even the newest is too long, nothing is copied.
    while (total > length && start < ring.next) {
        total -= lengthAt(ring, start);
        start = after(ring, start);
    }
    std::size_t copied = 0;
    for (std::uint64_t at = start; at < ring.next; at = after(ring, at)) {
        const std::size_t size = lengthAt(ring, at);
        copyOut(ring, at + kHeader, out + copied, size);
        copied += size;
    }
    if (clear) {
        ring.clearPos = ring.next;
    }
    return copied;
}

void ringClear(RingBuffer& ring) {
    ring.clearPos = ring.next;
}

std::size_t ringConsume(RingBuffer& ring, char* out, std::size_t length) {
    if (ring.readPos < ring.first) {
        ring.readPos = ring.first;
        ring.readPartial = 0;
    }
    std::size_t copied = 0;
    while (ring.readPos < ring.next) {
        const std::size_t rest = lengthAt(ring, ring.readPos) - ring.readPartial;
        const std::uint64_t from = ring.readPos + kHeader + ring.readPartial;
        if (copied + rest <= length) {
            copyOut(ring, from, out + copied, rest);
            copied += rest;
            ring.readPos = after(ring, ring.readPos);
            ring.readPartial = 0;
        } else {
            // Only the first record of a call may be split: with length 40, a lone 100-byte record
            // comes as 40, 40 and 20. A later one that does not fit stays whole for the next call.
            if (copied == 0) {
                copyOut(ring, from, out, length);
                ring.readPartial += length;
                copied = length;
            }
            break;
        }
    }
    return copied;
}

std::size_t ringUnread(const RingBuffer& ring) {
    const std::size_t total = textBytesFrom(ring, ring.readPos);
    // If the consuming position fell out of the ring, the total starts at the oldest held record,
    // of which nothing was taken, so there is no partial count to subtract.
    return ring.readPos < ring.first ? total : total - ring.readPartial;
}

void ringConsumeAll(RingBuffer& ring) {
    ring.readPos = ring.next;
    ring.readPartial = 0;
}

} // namespace proclog::testbed
