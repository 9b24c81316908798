#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "base/write_in_order.h"

namespace proclog {

// The workers render ahead of the writer into a ring of slots, and the writer
// takes the pieces in order as they come: rendering and writing overlap, one
// set of threads renders the whole class, and each slot's text is reused for
// the rows after it. Each thread waits on one slot only, so a row written
// wakes the one worker waiting for that slot.
void writeInOrder(std::size_t count, unsigned workers,
                  const std::function<void(std::size_t, std::string&)>& render, std::ostream& out,
                  const std::string& separator) {
    if (count == 0) {
        return;
    }
    const std::size_t threadCount = std::clamp<std::size_t>(workers, 1, count);
    const std::size_t window = std::min(threadCount * 8, count);
    // Rows are told apart by their low 32 bits (the width a futex waits on):
    // only a window of rows is ever in flight.
    const auto tag = [](std::size_t row) { return static_cast<std::uint32_t>(row); };
    struct Slot {
        std::string piece;
        std::atomic<std::uint32_t> freeFor{0}; // the row that may render into it next
        std::atomic<std::uint32_t> holds{0};   // the row rendered into it, plus one
    };
    std::vector<Slot> slots(window);
    for (std::size_t s = 0; s < window; ++s) {
        slots[s].freeFor.store(tag(s));
    }
    const auto waitFor = [](const std::atomic<std::uint32_t>& value, std::uint32_t wanted) {
        for (std::uint32_t seen = value.load(); seen != wanted; seen = value.load()) {
            value.wait(seen);
        }
    };
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t row = next++; row < count; row = next++) {
            Slot& slot = slots[row % window];
            waitFor(slot.freeFor, tag(row));
            slot.piece.clear();
            render(row, slot.piece);
            slot.holds.store(tag(row + 1));
            slot.holds.notify_one();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    for (std::size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back(worker);
    }
    for (std::size_t row = 0; row < count; ++row) {
        Slot& slot = slots[row % window];
        waitFor(slot.holds, tag(row + 1));
        if (row > 0) {
            out << separator;
        }
        out << slot.piece;
        slot.freeFor.store(tag(row + window));
        slot.freeFor.notify_one();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

} // namespace proclog
