#include "klog/kernel_log.h"

#include <string_view>

#include <sys/klog.h>

#include "common/run_end.h"

namespace proclog {

namespace {

constexpr int kSyslogActionReadClear = 4;
constexpr int kSyslogActionClear = 5;

[[noreturn]] void failKernelLog(int failure) {
    stopWithLine(kernelLogErrorLine(failure), kExitKernelLogFailed);
}

} // namespace

void clearKernelLog() {
    if (klogctl(kSyslogActionClear, nullptr, 0) == -1) {
        failKernelLog(kKernelLogClearFailure);
    }
}

void appendRecords(const char* text, std::size_t length, std::vector<LogRecord>& records) {
    const std::string_view read(text, length);
    std::size_t start = read.find('<');
    while (start != std::string_view::npos) {
        const std::size_t next = read.find('<', start + 1);
        records.emplace_back(read.substr(start, next - start));
        start = next;
    }
}

// Driven by read-and-clear alone: the unread count belongs to consuming
// readers, so it may stay positive for good (no daemon) or drop to 0 while
// records are still pending (a daemon reads /proc/kmsg). Either way asking
// it would hang the run or lose every record.
std::vector<LogRecord> drainKernelLog() {
    std::vector<LogRecord> records;
    char buffer[kKernelLogReadLength];
    for (;;) {
        const int count = klogctl(kSyslogActionReadClear, buffer, static_cast<int>(sizeof buffer));
        if (count == -1) {
            failKernelLog(kKernelLogReadFailure);
        }
        if (count <= 0) {
            return records;
        }
        appendRecords(buffer, static_cast<std::size_t>(count), records);
    }
}

} // namespace proclog
