// Makes the calls a test names, one after the other, in one process (so one
// simulator), and prints one JSON line per call: {"op","ret","errno",...}.
//   log J TEXT | rawlog J TEXT | rawlogword WORD TEXT | badlog ADDRESS J
//   longlog J COUNT | set L | rawset WORD | get | rawget
//   klog ACTION LENGTH | klognull ACTION LENGTH | sysklog ACTION LENGTH
//   user | root | comm NAME | pid | rawpid | fork ... join | killreaders ROUNDS
//   setreq L | getreq | getcall | interpset RAW | interpget RAW
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/klog.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channels/facility.h"
#include "proclog_calls.h"
#include "proclog_contract.h"

namespace {

using nlohmann::json;

// The raw calls go to the numbers the simulator takes.
const ProclogCalls kCalls = proclogCallsFromEnvironment(nullptr);

struct Args {
    int argc;
    char** argv;
    int next = 1;
    std::string take() { return next < argc ? argv[next++] : ""; }
    long takeLong() { return std::strtol(take().c_str(), nullptr, 0); }
    std::uint64_t takeWord() { return std::strtoull(take().c_str(), nullptr, 0); }
};

// Reads errno first thing: the call that set it was this one's argument.
void print(const std::string& op, long ret, json extra = json::object()) {
    const int error = errno;
    extra["op"] = op;
    extra["ret"] = ret;
    extra["errno"] = ret == -1 ? error : 0;
    // Replacing invalid bytes keeps a line readable whatever a read returned.
    std::cout << extra.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
}

json requestJson(const SyscallRequest* request) {
    return {{"callNumber", request->callNumber},
            {"argCount", request->argCount},
            {"firstArg", request->firstArg},
            {"secondArg", request->secondArg}};
}

void klogOp(const std::string& op, int action, int length, char* buffer) {
    errno = 0;
    const long ret = op == "sysklog" ? syscall(SYS_syslog, action, buffer, length)
                                     : klogctl(action, buffer, length);
    const int error = errno;
    json extra = json::object();
    if (buffer != nullptr && ret > 0 && (action == 2 || action == 3 || action == 4)) {
        extra["text"] = std::string(buffer, static_cast<std::size_t>(ret));
    }
    errno = error;
    print(op, ret, extra);
}

// A call of fewer than six words from a frame whose lowest bytes are a
// buffer of its own: a wrapper that reads words the caller never passed
// reads into this frame.
[[gnu::noinline]] long rawGetpidBesideABuffer() {
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%d", 0);
    return syscall(SYS_getpid) + (length == 1 ? 0 : -1);
}

// Runs ops until "join" or the end; returns false on an unknown op.
bool runOps(Args& args) {
    while (args.next < args.argc) {
        const std::string op = args.take();
        errno = 0;
        if (op == "join") {
            return true;
        } else if (op == "log") {
            const int level = static_cast<int>(args.takeLong());
            const std::string text = args.take();
            print(op, proc_log_message(level, text.c_str()));
        } else if (op == "rawlog" || op == "rawlogword") {
            const std::uint64_t word =
                op == "rawlog" ? static_cast<std::uint32_t>(args.takeLong()) : args.takeWord();
            const std::string text = args.take();
            print(op, syscall(kCalls.log, text.c_str(), word));
        } else if (op == "badlog") {
            const std::uint64_t address = args.takeWord();
            const long level = args.takeLong();
            print(op, syscall(kCalls.log, reinterpret_cast<const char*>(address), level));
        } else if (op == "longlog") {
            const int level = static_cast<int>(args.takeLong());
            const std::string text(static_cast<std::size_t>(args.takeLong()), 'x');
            print(op, proc_log_message(level, text.c_str()));
        } else if (op == "set") {
            print(op, set_proc_log_level(static_cast<int>(args.takeLong())));
        } else if (op == "rawset") {
            print(op, syscall(kCalls.set, args.takeWord()));
        } else if (op == "get") {
            print(op, get_proc_log_level());
        } else if (op == "rawget") {
            print(op, syscall(kCalls.get));
        } else if (op == "klog" || op == "klognull" || op == "sysklog") {
            const int action = static_cast<int>(args.takeLong());
            const int length = static_cast<int>(args.takeLong());
            std::vector<char> buffer(static_cast<std::size_t>(length > 0 ? length : 1));
            klogOp(op, action, length, op == "klognull" ? nullptr : buffer.data());
        } else if (op == "user") {
            const bool ok = setresgid(1000, 1000, 0) == 0 && setresuid(1000, 1000, 0) == 0;
            print(op, ok ? 0 : -1);
        } else if (op == "root") {
            const bool ok = setresgid(0, 0, 0) == 0 && setresuid(0, 0, 0) == 0;
            print(op, ok ? 0 : -1);
        } else if (op == "comm") {
            print(op, prctl(PR_SET_NAME, args.take().c_str(), 0, 0, 0));
        } else if (op == "pid") {
            print(op, getpid());
        } else if (op == "rawpid") {
            print(op, rawGetpidBesideABuffer());
        } else if (op == "fork") {
            const pid_t child = fork();
            if (child == 0) {
                runOps(args);
                std::cout.flush();
                _exit(0);
            }
            int depth = 1; // the child ran these ops; skip to the matching join
            while (args.next < args.argc && depth > 0) {
                const std::string skipped = args.take();
                depth += skipped == "fork" ? 1 : skipped == "join" ? -1 : 0;
            }
            int status = 0;
            waitpid(child, &status, 0);
            print("join", status, {{"child", child}});
        } else if (op == "killreaders") {
            // Children that read the whole log in a loop, killed mid-read: most
            // die holding the simulator's lock.
            const long rounds = args.takeLong();
            for (long round = 0; round < rounds; ++round) {
                const pid_t child = fork();
                if (child == 0) {
                    std::vector<char> buffer(1 << 20);
                    for (;;) {
                        klogctl(3, buffer.data(), static_cast<int>(buffer.size()));
                    }
                }
                usleep(2000);
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
            print(op, rounds);
        } else if (op == "setreq") {
            print(op, 0,
                  {{"request",
                    requestJson(retrieve_set_level_params(static_cast<int>(args.takeLong())))}});
        } else if (op == "getreq") {
            print(op, 0, {{"request", requestJson(retrieve_get_level_params())}});
        } else if (op == "getcall") {
            print(op, getPROC_LOG_CALL());
        } else if (op == "interpset") {
            print(op, interpret_set_level_result(static_cast<int>(args.takeLong())));
        } else if (op == "interpget") {
            print(op, interpret_get_level_result(static_cast<int>(args.takeLong())));
        } else {
            std::cerr << "sim_probe: unknown op '" << op << "'\n";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Args args{argc, argv};
    return runOps(args) ? 0 : 64;
}
