#include <algorithm>
#include <atomic>
#include <thread>

#include "grade/class_reports.h"

namespace proclog {

// The workers render ahead of the writer into a ring of slots, and the writer
// takes the pieces in order as they come: rendering and writing overlap, one
// set of threads renders the whole class, and each slot's text is reused for
// the rows after it. Threads block only on a slot that is not ready yet.
void writeInOrder(std::size_t count, unsigned workers,
                  const std::function<void(std::size_t, std::string&)>& render, std::ostream& out,
                  const std::string& separator) {
    if (count == 0) {
        return;
    }
    const std::size_t threadCount = std::clamp<std::size_t>(workers, 1, count);
    const std::size_t window = std::min(threadCount * 8, count);
    struct Slot {
        std::string piece;
        std::atomic<std::size_t> rendered{0}; // the row held, plus one; 0 for none
    };
    std::vector<Slot> slots(window);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> written{0};
    auto worker = [&] {
        for (std::size_t row = next++; row < count; row = next++) {
            // The slot is free once the row a window before this one is written.
            for (std::size_t done = written.load(); row >= done + window; done = written.load()) {
                written.wait(done);
            }
            Slot& slot = slots[row % window];
            slot.piece.clear();
            render(row, slot.piece);
            slot.rendered.store(row + 1);
            slot.rendered.notify_one();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    for (std::size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back(worker);
    }
    for (std::size_t row = 0; row < count; ++row) {
        Slot& slot = slots[row % window];
        for (std::size_t held = slot.rendered.load(); held != row + 1;
             held = slot.rendered.load()) {
            slot.rendered.wait(held);
        }
        if (row > 0) {
            out << separator;
        }
        out << slot.piece;
        written.store(row + 1);
        written.notify_all();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

} // namespace proclog
