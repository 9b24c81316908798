#include "verify/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace proclog {

namespace {

std::vector<char*> argvOf(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// This process's environment with `environment` set over it, built before
// the fork (the child may only call what is safe between fork and exec).
std::vector<std::string> environmentWith(const ChildEnvironment& environment) {
    std::vector<std::string> all;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        const bool replaced =
            std::any_of(environment.begin(), environment.end(), [&](const std::string& set) {
                const std::size_t equals = set.find('=');
                return entry.size() > equals &&
                       entry.compare(0, equals + 1, set, 0, equals + 1) == 0;
            });
        if (!replaced) {
            all.emplace_back(entry);
        }
    }
    all.insert(all.end(), environment.begin(), environment.end());
    return all;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

// Starts argv with stdin from /dev/null, stderr into `log`, stdout into
// `outFd` (or the log when negative; STDERR_FILENO means this process's
// standard error, taken before the child's is pointed at the log). The child dies with the thread
// that started it, so that a verify killed outright leaves no unit running on beside the next one
// (each script passes the same on to its own children).
int spawnWith(const std::vector<std::string>& argv, const std::filesystem::path& log, int outFd,
              const ChildEnvironment& environment, pid_t& pid) {
    std::vector<char*> args = argvOf(argv);
    const std::vector<std::string> variables = environmentWith(environment);
    std::vector<char*> envp = argvOf(variables);
    const pid_t parent = getpid();
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0) {
        return -1;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        close(logFd);
        return -1;
    }
    pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            _exit(127);
        }
        const int nullFd = open("/dev/null", O_RDONLY);
        if (nullFd < 0 || dup2(nullFd, STDIN_FILENO) < 0 ||
            dup2(outFd >= 0 ? outFd : logFd, STDOUT_FILENO) < 0 || dup2(logFd, STDERR_FILENO) < 0) {
            _exit(127);
        }
        execvpe(args[0], args.data(), envp.data());
        const int failure = errno;
        [[maybe_unused]] const ssize_t ignored = write(ready[1], &failure, sizeof failure);
        _exit(127);
    }
    close(logFd);
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        return -1;
    }
    // The exec's failure comes through the pipe; its success closes it.
    int failure = 0;
    ssize_t got = 0;
    while ((got = read(ready[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    if (got > 0) {
        waitFor(pid);
        return -1;
    }
    return 0;
}

} // namespace

int runLogged(const std::vector<std::string>& argv, const std::filesystem::path& log,
              const ChildEnvironment& environment) {
    pid_t pid = 0;
    if (spawnWith(argv, log, -1, environment, pid) != 0) {
        return -1;
    }
    return waitFor(pid);
}

int runShowingOutput(const std::vector<std::string>& argv, const std::filesystem::path& log,
                     const ChildEnvironment& environment) {
    pid_t pid = 0;
    if (spawnWith(argv, log, STDERR_FILENO, environment, pid) != 0) {
        return -1;
    }
    return waitFor(pid);
}

int runCaptured(const std::vector<std::string>& argv, const std::filesystem::path& log,
                std::string& output, const ChildEnvironment& environment) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = 0;
    const int failed = spawnWith(argv, log, pipeFds[1], environment, pid);
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        return -1;
    }
    output.clear();
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    return waitFor(pid);
}

} // namespace proclog
