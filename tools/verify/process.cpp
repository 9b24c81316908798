#include "verify/process.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// Spawns with stdin from /dev/null, stderr into `log`, stdout into `outFd`
// (or the log when negative). STDERR_FILENO as `outFd` means this process's
// standard error, taken before the child's is pointed at the log.
int spawnWith(const std::vector<std::string>& argv, const std::filesystem::path& log, int outFd,
              pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd == STDERR_FILENO) {
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0) {
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    } else if (outFd != STDERR_FILENO) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    }
    std::vector<char*> args = argvOf(argv);
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed;
}

} // namespace

int runLogged(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    pid_t pid = 0;
    if (spawnWith(argv, log, -1, pid) != 0) {
        return -1;
    }
    return waitFor(pid);
}

int runShowingOutput(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    pid_t pid = 0;
    if (spawnWith(argv, log, STDERR_FILENO, pid) != 0) {
        return -1;
    }
    return waitFor(pid);
}

int runCaptured(const std::vector<std::string>& argv, const std::filesystem::path& log,
                std::string& output) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = 0;
    const int failed = spawnWith(argv, log, pipeFds[1], pid);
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
