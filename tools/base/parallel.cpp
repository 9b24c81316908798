/*
 * Runs work(i) once for each index below count on a set of threads, while the calling thread waits
 * and reports progress. The workers share one counter and take the next index as they become free.
 * `work` must not throw, as that would end the program.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace proclog {

void forEachParallel(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& work,
                     const std::function<void(std::size_t, std::size_t)>& progress) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
            // Only the worker that finishes last sees count here. Taking the mutex keeps its
            // signal from falling between the waiter's check and its sleep.
            if (++done == count) {
                const std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    };
    // 8 workers for 3 items make 3 threads; 0 workers still make 1.
    const std::size_t threadCount =
        std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(count, 1));
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    for (std::size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back(worker);
    }
    {
        std::unique_lock lock(mutex);
        while (done < count) {
            if (progress) {
                progress(done, count);
            }
            finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done == count; });
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (progress) {
        progress(count, count);
    }
}

} // namespace proclog
