/*
 * Carries out one log, set-level or get-level operation, either through the library's functions or
 * by raw syscall, and writes its trace lines to the report first. Logging forks a child on both
 * sides; set and get fork only for the raw syscall and otherwise run in the caller. A child's
 * result comes back through the shared cell, which still reads kNoResult if the child ends before
 * storing.
 */
#include "channels/channels.h"

#include <unistd.h>

#include "channels/child_call.h"
#include "channels/facility.h"
#include "common/transcript_format.h"

namespace proclog {

namespace {

constexpr int kCallsPerLogChild = 9;
// Counted from zero, so four filler calls run before the measured one and four after it.
constexpr int kMeasuredCall = 4; // the fifth of the nine

// The raw system call's result, truncated to its low 32 bits.
std::int32_t low32(long value) {
    return static_cast<std::int32_t>(value);
}

// Arguments are widened without sign extension, the number with it.
long widenArg(std::uint32_t word) {
    // With a 64-bit long, level -1 arrives as 0xffffffff and is passed as 4294967295, not as -1.
    return static_cast<long>(word);
}

void logNineTimesViaLibrary(std::int32_t level, const char* text, std::int32_t& cell) {
    for (int call = 0; call < kCallsPerLogChild; ++call) {
        if (call == kMeasuredCall) {
            cell = proc_log_message(level, text);
        } else {
            // Fillers log a bare line feed at the same level, and their results are dropped.
            proc_log_message(level, "\n");
        }
    }
}

void logNineTimesViaSyscall(std::int32_t level, const char* text, std::int32_t& cell) {
    const long levelArg = widenArg(static_cast<std::uint32_t>(level));
    for (int call = 0; call < kCallsPerLogChild; ++call) {
        const long number = getPROC_LOG_CALL();
        if (call == kMeasuredCall) {
            cell = low32(syscall(number, text, levelArg));
        } else {
            syscall(number, "\n", levelArg);
        }
    }
}

void performRequest(const SyscallRequest& request, std::int32_t& cell) {
    const long number = request.callNumber;
    switch (request.argCount) {
    case 0:
        cell = low32(syscall(number));
        break;
    case 1:
        cell = low32(syscall(number, widenArg(request.firstArg)));
        break;
    case 2:
        cell = low32(syscall(number, widenArg(request.firstArg), widenArg(request.secondArg)));
        break;
    default:
        break; // no call: the cell keeps its "no result" value
    }
}

} // namespace

LogCallResult invokeProcLog(Channel channel, std::int32_t level, const std::string& text,
                            Report& report) {
    report << format::kInvokeProcLog;
    // Rejected before any fork, so the report gets the heading but no channel, level or child
    // line.
    if (channel != kLibrarySide && channel != kHarnessSide) {
        return {-1, -1};
    }
    report << format::logChannelLine(channel) << format::numberLine(format::kLogLevelHead, level);
    // The pointer stays good in the child, since fork copies the caller's memory and text outlives
    // the wait.
    const char* message = text.c_str();
    const ChildOutcome outcome = runInChild(
        [&](std::int32_t& cell) {
            if (channel == kLibrarySide) {
                logNineTimesViaLibrary(level, message, cell);
            } else {
                logNineTimesViaSyscall(level, message, cell);
            }
        },
        report);
    return {outcome.childPid, outcome.value};
}

std::int32_t invokeSetLevel(Channel channel, std::int32_t level, Report& report) {
    report << format::kInvokeSetLevel << format::levelChannelLine(channel);
    if (channel == kLibrarySide) {
        return set_proc_log_level(level);
    }
    // Any channel but kLibrarySide lands here. The request is built inside the child, so whatever
    // that changes in memory never reaches the caller.
    return runInChild(
               [&](std::int32_t& cell) { performRequest(*retrieve_set_level_params(level), cell); },
               report)
        .value;
}

std::int32_t invokeGetLevel(Channel channel, Report& report) {
    report << format::kInvokeGetLevel << format::levelChannelLine(channel);
    if (channel == kLibrarySide) {
        return get_proc_log_level();
    }
    return runInChild(
               [&](std::int32_t& cell) { performRequest(*retrieve_get_level_params(), cell); },
               report)
        .value;
}

} // namespace proclog
