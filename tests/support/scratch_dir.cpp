/*
 * Provides temporary directories and runs child programs under a time limit. runProcess forks, the
 * child wires its standard streams to pipes and executes the program, and the parent collects both
 * outputs until they close or the deadline passes. It then reaps the child and kills what is left
 * of its process group.
 */
#include "scratch_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace proclog::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // mkdtemp replaces the X's in place, so the string holds the real name afterwards.
    std::string pattern = (fs::temp_directory_path() / "proclog-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Gives the owner back rights a test may have taken off the directory, which remove_all needs
    // to empty it. Errors are dropped because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& relative, const std::string& content) const {
    const fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
}

std::string ScratchDir::read(const std::string& relative) const {
    return readFile(path_ / relative);
}

bool ScratchDir::exists(const std::string& relative) const {
    return fs::exists(path_ / relative);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace {

void drainInto(int fd, std::string& sink, bool& open) {
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        sink.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        open = false;
    }
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const fs::path& workingDir,
                         const std::map<std::string, std::string>& extraEnv,
                         std::chrono::seconds limit) {
    int outPipe[2];
    int errPipe[2];
    // The copies dup2 makes do not inherit O_CLOEXEC, so streams 1 and 2 survive execv while the
    // original ends do not.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        close_range(3, ~0U, 0); // only the three standard streams reach the program
        // A group of its own lets the parent reach the child's descendants too, with kill(-pid).
        setpgid(0, 0);
        if (chdir(workingDir.c_str()) != 0) {
            _exit(126);
        }
        for (const auto& [name, value] : extraEnv) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, reading the pipe would never come to end of file.
    close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult result;
    bool outOpen = true;
    bool errOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{outPipe[0], static_cast<short>(outOpen ? POLLIN : 0), 0},
                         {errPipe[0], static_cast<short>(errOpen ? POLLIN : 0), 0}};
        // After a failed poll, such as one interrupted by a signal, the remaining time is worked
        // out afresh.
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
            continue;
        }
        // The flag is tested as well because poll reports a hang-up even when no events were asked
        // for.
        if (outOpen && (fds[0].revents != 0)) {
            drainInto(outPipe[0], result.out, outOpen);
        }
        if (errOpen && (fds[1].revents != 0)) {
            drainInto(errPipe[0], result.err, errOpen);
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // The pipes may close before the process ends: keep the deadline.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(-pid, SIGKILL); // anything the process left behind in its group
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace proclog::testing
