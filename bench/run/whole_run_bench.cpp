// One whole run of runTest.out under the kernel simulator, side by side with
// bench_floor_run, a small C program doing the same work (the patch read, the
// two header commands, every facility call in a fresh child where the
// harness makes one, every drain and clear) without transcript or seal. Both
// start as fresh processes from the same working directory, alternately, so
// that the machine's load falls on both alike.
//   bench_whole_run [RUNS]   (default 31; run as root, as the harness is)
// Prints medians with their spread, the start-up time of each (a run in a
// folder without a patch file, which ends right after start-up), the page
// faults per call child and the ratio of the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Log children of both sides plus the harness-side set and get children.
constexpr int kChildrenPerRun = 128 + 9 + 8 * 3;
constexpr double kGoal = 1.3;

struct RunSample {
    double seconds;
    long ownFaults; // minor page faults of the program itself, children aside
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_whole_run: %s\n", what.c_str());
    std::exit(1);
}

std::string simulatorPath() {
    return (fs::path(PROCLOG_BUILD_DIR) / "libkernelsim.so").string();
}

// Field 10 of /proc/PID/stat, minflt. Read while the child is a zombie,
// before it is reaped.
void readFaults(pid_t pid, RunSample& sample) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    std::vector<std::string> values;
    while (fields >> field) {
        values.push_back(field);
    }
    if (values.size() < 8) {
        fail("cannot read /proc/" + std::to_string(pid) + "/stat");
    }
    sample.ownFaults = std::stol(values[7]); // counted from field 3, the state

}

RunSample runOnce(const fs::path& dir, const char* program, int wantStatus) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    siginfo_t info{};
    if (pid < 0 || waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        fail("cannot start " + std::string(program));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    RunSample sample{seconds, 0};
    readFaults(pid, sample);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != wantStatus) {
        fail(std::string(program) + " in " + dir.string() + " ended with status " +
             std::to_string(status));
    }
    return sample;
}

struct Spread {
    double low, quarter, median, threeQuarters, high;
};

template <typename T> Spread spreadOf(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return static_cast<double>(values[static_cast<std::size_t>(q * double(values.size() - 1))]);
    };
    return {at(0), at(0.25), at(0.5), at(0.75), at(1)};
}

// The minor page faults of each call child in one run, as the preloaded
// probe (bench_child_faults) counts them: the median over the children.
double faultsPerChild(const fs::path& dir, const char* program) {
    const fs::path counts = dir / "child-faults";
    // Open to the children that run as the ordinary user, too.
    std::ofstream{counts, std::ios::trunc};
    fs::permissions(counts, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                               fs::perms::others_exec));
    const std::string preload = simulatorPath() + " " +
                                (fs::path(PROCLOG_BUILD_DIR) / "libbench_child_faults.so").string();
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("PROCLOG_BENCH_FAULTS", counts.c_str(), 1);
    runOnce(dir, program, 0);
    setenv("LD_PRELOAD", simulatorPath().c_str(), 1);
    unsetenv("PROCLOG_BENCH_FAULTS");
    std::ifstream in(counts);
    std::vector<long> perChild;
    for (long value = 0; in >> value;) {
        perChild.push_back(value);
    }
    if (perChild.size() != kChildrenPerRun) {
        fail(std::string(program) + ": " + std::to_string(perChild.size()) +
             " call children counted, not " + std::to_string(kChildrenPerRun));
    }
    fs::remove(counts);
    return spreadOf(perChild).median;
}

void printTimes(const char* label, const std::vector<double>& seconds) {
    const Spread s = spreadOf(seconds);
    std::printf("  %-22s median %6.1f ms   quartiles %6.1f .. %6.1f   range %6.1f .. %6.1f\n",
                label, s.median * 1e3, s.quarter * 1e3, s.threeQuarters * 1e3, s.low * 1e3,
                s.high * 1e3);
}

struct Program {
    const char* name;
    std::vector<double> whole, startup;
    std::vector<long> ownFaults;
    std::vector<double> childFaults;
};

void copyInto(const fs::path& dir, std::initializer_list<const char*> files) {
    fs::create_directories(dir);
    for (const char* file : files) {
        fs::copy_file(fs::path(PROCLOG_BUILD_DIR) / file, dir / file,
                      fs::copy_options::overwrite_existing);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    if (geteuid() != 0) {
        fail("run as root: the harness switches identities and reads the kernel log");
    }
    const fs::path work = fs::temp_directory_path() / ("proclog-bench-" + std::to_string(getpid()));
    const fs::path runDir = work / "run";
    const fs::path emptyDir = work / "empty"; // no patch: start-up alone
    for (const fs::path& dir : {runDir, emptyDir}) {
        copyInto(dir, {"runTest.out", "bench_floor_run", "libproclog.so", "libconnector.so"});
    }
    fs::create_directories(runDir / "PATCH_HERE");
    std::ofstream(runDir / "PATCH_HERE/p1.diff") << "bench\n";
    setenv("LD_PRELOAD", simulatorPath().c_str(), 1);

    Program harness{"./runTest.out", {}, {}, {}, {}};
    Program floor{"./bench_floor_run", {}, {}, {}, {}};
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first, so neither always follows the other.
        for (Program* program : (i % 2 == 0) ? std::vector{&harness, &floor}
                                             : std::vector{&floor, &harness}) {
            const RunSample whole = runOnce(runDir, program->name, 0);
            program->whole.push_back(whole.seconds);
            program->ownFaults.push_back(whole.ownFaults);
            program->startup.push_back(runOnce(emptyDir, program->name, 1).seconds);
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (Program* program : {&harness, &floor}) {
            program->childFaults.push_back(faultsPerChild(runDir, program->name));
        }
    }
    fs::remove_all(work);

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("whole run under the kernel simulator, %d runs each, %d cpus, %d call children "
                "per run\n",
                runs, CPU_COUNT(&cpus), kChildrenPerRun);
    for (Program* program : {&harness, &floor}) {
        std::printf("%s\n", program->name + 2);
        printTimes("whole run", program->whole);
        printTimes("start-up", program->startup);
        std::printf("  %-22s %.0f per call child, %.0f in the program itself\n",
                    "minor page faults", spreadOf(program->childFaults).median,
                    spreadOf(program->ownFaults).median);
    }
    const double ratio = spreadOf(harness.whole).median / spreadOf(floor.whole).median;
    std::printf("ratio of the medians: %.2f (goal: at most %.1f)\n", ratio, kGoal);
    return 0;
}
