// libkernelsim.so: preloaded into a program, it stands in for a kernel that
// carries the proc-log facility. It takes over the C library's syscall() for
// the facility's numbers (the testbed's, proclog_calls.h; PROCLOG_CALLS sets
// them) and the syslog call, and klogctl(); every other
// system call goes to the real syscall(). The host's kernel log is never
// touched.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/klog.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "event_log.h"
#include "facility.h"
#include "fault_modes.h"
#include "proclog_calls.h"
#include "sim_state.h"
#include "syslog.h"

namespace {

using namespace proclog::testbed;

constexpr int kExitBadFaults = 70;
constexpr int kExitNoState = 71;
constexpr int kExitBadCalls = 72;
constexpr const char* kLibraryName = "libproclog.so";

using SyscallFunction = long (*)(long, ...);
SyscallFunction realSyscall = nullptr;
FaultModes faults;
ProclogCalls calls;

// The library's calls return into libproclog.so (it is built without
// sibling calls); anything else made the system call itself. Its code is
// found once at load: looking it up on every call would cost each of the
// harness's short-lived children a walk of the loader's lists.
struct CodeRange {
    std::uintptr_t begin;
    std::uintptr_t end;
};
constexpr int kMaxCodeRanges = 8;
CodeRange libraryCode[kMaxCodeRanges];
int libraryCodeRanges = 0;

bool namesLibrary(const char* path) {
    const char* slash = path == nullptr ? nullptr : std::strrchr(path, '/');
    return path != nullptr && std::strcmp(slash == nullptr ? path : slash + 1, kLibraryName) == 0;
}

int recordLibraryCode(dl_phdr_info* info, std::size_t, void*) {
    if (!namesLibrary(info->dlpi_name)) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum && libraryCodeRanges < kMaxCodeRanges; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
            libraryCode[libraryCodeRanges++] = {begin, begin + segment.p_memsz};
        }
    }
    return 1;
}

bool fromLibrary(void* returnAddress) {
    if (libraryCodeRanges == 0) {
        // Not loaded with the program (a later dlopen): ask the loader.
        Dl_info info{};
        return dladdr(returnAddress, &info) != 0 && namesLibrary(info.dli_fname);
    }
    const auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
    for (int i = 0; i < libraryCodeRanges; ++i) {
        if (address >= libraryCode[i].begin && address < libraryCode[i].end) {
            return true;
        }
    }
    return false;
}

// The C library's convention: -1 and errno for an error answer.
long toCaller(long raw) {
    if (raw < 0) {
        errno = static_cast<int>(-raw);
        return -1;
    }
    return raw;
}

long logCall(std::uint64_t textWord, std::uint64_t levelWord, bool viaLibrary) {
    const LogOutcome outcome = facilityLog(textWord, levelWord, viaLibrary, faults);
    Event event("log");
    event.via(viaLibrary).args({textWord, levelWord});
    if (outcome.textTaken) {
        event.text(outcome.text);
    }
    if (outcome.crash) {
        event.raw("result", "null").field("signal", SIGKILL).write();
        kill(getpid(), SIGKILL); // cannot be blocked, unlike the harness's signals
        _exit(128 + SIGKILL);    // not reached
    }
    if (outcome.hang) {
        event.raw("result", "null").raw("hang", "true").write();
        // Every signal is blocked in the harness and its children: only
        // SIGKILL ends this.
        for (;;) {
            pause();
        }
    }
    const long result = toCaller(outcome.raw);
    event.result(result, errno).write();
    return result;
}

// The argcount fault hands over words the call does not read; they are
// logged as received so tests can check their widening.
Event& levelCallArgs(Event& event, std::initializer_list<std::uint64_t> normal, std::uint64_t first,
                     std::uint64_t second) {
    return faults.argCount == 2 ? event.args({first, second}) : event.args(normal);
}

long setCall(std::uint64_t first, std::uint64_t second, bool viaLibrary) {
    const long result = toCaller(facilitySetLevel(first, faults));
    const int error = errno;
    Event event("set");
    levelCallArgs(event.via(viaLibrary), {first}, first, second).result(result, error).write();
    return result;
}

long getCall(std::uint64_t first, std::uint64_t second, bool viaLibrary) {
    const long result = toCaller(facilityGetLevel());
    Event event("get");
    levelCallArgs(event.via(viaLibrary), {}, first, second).result(result, 0).write();
    return result;
}

int syslogCall(int action, char* buffer, int length) {
    const long result = toCaller(simulatedSyslog(action, buffer, length, faults));
    const int error = errno;
    Event("klogctl")
        .args({static_cast<std::uint32_t>(action), static_cast<std::uint32_t>(length)})
        .result(result, error)
        .write();
    errno = error;
    return static_cast<int>(result);
}

__attribute__((constructor)) void loadKernelSimulator() {
    std::string error;
    const char* list = std::getenv(kFaultsVariable);
    if (list != nullptr && !parseFaultModes(list, faults, error)) {
        std::fprintf(stderr, "libkernelsim: %s in %s\n", error.c_str(), kFaultsVariable);
        _exit(kExitBadFaults);
    }
    int callsValid = 0;
    calls = proclogCallsFromEnvironment(&callsValid);
    if (callsValid == 0) {
        std::fprintf(stderr, "libkernelsim: %s is not three distinct numbers below %d: %s\n",
                     PROCLOG_CALLS_VARIABLE, PROCLOG_CALLS_LIMIT,
                     std::getenv(PROCLOG_CALLS_VARIABLE));
        _exit(kExitBadCalls);
    }
    if (!createSimState()) {
        std::fprintf(stderr, "libkernelsim: cannot map the simulated kernel's state: %s\n",
                     std::strerror(errno));
        _exit(kExitNoState);
    }
    realSyscall = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
    dl_iterate_phdr(recordLibraryCode, nullptr);
    openEventLog();
}

} // namespace

extern "C" {

// Six words, as the C library's own syscall() takes: the kernel reads no
// more, and the caller's unused ones are whatever its registers held. The
// sixth comes from the caller's stack, where a caller of fewer words keeps
// its own frame (a sanitizer's guard bytes, say); reading it is the
// calling convention's business, so the address checks stay out of here.
__attribute__((no_sanitize("address"))) long syscall(long number, ...) noexcept {
    void* const returnAddress = __builtin_return_address(0);
    std::uint64_t word[6];
    va_list arguments;
    va_start(arguments, number);
    for (std::uint64_t& w : word) {
        w = va_arg(arguments, std::uint64_t);
    }
    va_end(arguments);

    if (number == calls.log) {
        return logCall(word[0], word[1], fromLibrary(returnAddress));
    }
    if (number == calls.set) {
        return setCall(word[0], word[1], fromLibrary(returnAddress));
    }
    if (number == calls.get) {
        return getCall(word[0], word[1], fromLibrary(returnAddress));
    }
    if (number == SYS_syslog) {
        // The raw syslog call too, so nothing reaches the host's kernel log.
        return syslogCall(static_cast<int>(word[0]), reinterpret_cast<char*>(word[1]),
                          static_cast<int>(word[2]));
    }
    if (realSyscall == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return realSyscall(number, word[0], word[1], word[2], word[3], word[4], word[5]);
}

int klogctl(int type, char* buffer, int length) noexcept {
    return syslogCall(type, buffer, length);
}

} // extern "C"
