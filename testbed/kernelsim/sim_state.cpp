/*
 * Creates the simulator's state in shared anonymous memory and guards it with one mutex that works
 * across processes. createSimState must succeed before simState or StateLock is used, since both
 * follow the pointer unchecked, and before any fork whose child is to share the state.
 */
#include "sim_state.h"

#include <cerrno>
#include <ctime>

#include <sys/mman.h>

#include "proclog_contract.h"

namespace proclog::testbed {

namespace {

SimState* state = nullptr;

} // namespace

std::int64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool createSimState() {
    void* mapping =
        mmap(nullptr, sizeof(SimState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return false;
    }
    // A fresh anonymous mapping is zero-filled: an empty ring, no late records.
    state = static_cast<SimState*>(mapping);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    // Robust, so that the next locker gets EOWNERDEAD when a holder was killed, instead of waiting
    // forever.
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&state->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    state->level = PROCLOG_DEFAULT_LEVEL;
    state->loadTimeNanos = monotonicNanos();
    return true;
}

SimState& simState() {
    return *state;
}

StateLock::StateLock() {
    // EOWNERDEAD still grants the lock, but unlocking without marking it consistent would leave
    // the mutex unusable for good.
    if (pthread_mutex_lock(&state->lock) == EOWNERDEAD) {
        // The holder died mid-call; every update leaves the state usable.
        pthread_mutex_consistent(&state->lock);
    }
}

StateLock::~StateLock() {
    pthread_mutex_unlock(&state->lock);
}

} // namespace proclog::testbed
