// Wall time of one whole run of runTest.out under the kernel simulator, side
// by side with the floor that its process model sets: the same number of
// fork-and-wait round trips and the two header commands.
//   bench_whole_run [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Log children of both sides plus harness-side set and get children.
constexpr int kChildrenPerRun = 128 + 9 + 8 * 3;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void captureCommand(const char* command) {
    FILE* pipe = popen(command, "r");
    char piece[128];
    while (pipe != nullptr && std::fgets(piece, sizeof piece, pipe) != nullptr) {
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
}

double floorSeconds() {
    const auto start = Clock::now();
    captureCommand("uname -v");
    captureCommand("cksum /mnt/sysroot/boot/vmlinuz 2>/dev/null");
    for (int i = 0; i < kChildrenPerRun; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return seconds(Clock::now() - start);
}

double runSeconds(const fs::path& workdir) {
    const std::string command = "cd '" + workdir.string() + "' && LD_PRELOAD='" +
                                (fs::path(PROCLOG_BUILD_DIR) / "libkernelsim.so").string() +
                                "' ./runTest.out 2>/dev/null";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double elapsed = seconds(Clock::now() - start);
    if (status != 0) {
        std::fprintf(stderr, "bench_whole_run: the harness failed (status %d)\n", status);
        std::exit(1);
    }
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const fs::path workdir =
        fs::temp_directory_path() / ("proclog-bench-" + std::to_string(getpid()));
    fs::create_directories(workdir / "PATCH_HERE");
    std::FILE* patch = std::fopen((workdir / "PATCH_HERE/p1.diff").c_str(), "w");
    std::fputs("bench\n", patch);
    std::fclose(patch);
    for (const char* file : {"runTest.out", "libproclog.so", "libconnector.so"}) {
        fs::copy_file(fs::path(PROCLOG_BUILD_DIR) / file, workdir / file);
    }

    std::vector<double> whole;
    std::vector<double> floor;
    for (int i = 0; i < runs; ++i) {
        whole.push_back(runSeconds(workdir));
        floor.push_back(floorSeconds());
    }
    fs::remove_all(workdir);

    const double wholeMedian = median(whole);
    const double floorMedian = median(floor);
    std::printf("whole run (median of %d): %.1f ms\n", runs, wholeMedian * 1e3);
    std::printf("floor: %d fork-and-wait round trips and 2 shell commands: %.1f ms\n",
                kChildrenPerRun, floorMedian * 1e3);
    std::printf("ratio: %.2fx (goal: within 1.5x)\n", wholeMedian / floorMedian);
    return 0;
}
