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

#include <unistd.h>

#include "fork_floor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string simulatorPath() {
    return (fs::path(PROCLOG_BUILD_DIR) / "libkernelsim.so").string();
}

double sizedFloorSeconds() {
    const std::string command = "LD_PRELOAD='" + simulatorPath() + "' '" +
                                (fs::path(PROCLOG_BUILD_DIR) / "bench_sized_floor").string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    double value = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &value) != 1) {
        std::fprintf(stderr, "bench_whole_run: bench_sized_floor failed\n");
        std::exit(1);
    }
    pclose(pipe);
    return value;
}

double runSeconds(const fs::path& workdir) {
    const std::string command = "cd '" + workdir.string() + "' && LD_PRELOAD='" + simulatorPath() +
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
    std::vector<double> sizedFloor;
    for (int i = 0; i < runs; ++i) {
        whole.push_back(runSeconds(workdir));
        floor.push_back(proclog::bench::forkFloorSeconds());
        sizedFloor.push_back(sizedFloorSeconds());
    }
    fs::remove_all(workdir);

    const double wholeMedian = median(whole);
    const double floorMedian = median(floor);
    const double sizedMedian = median(sizedFloor);
    std::printf("whole run under the simulator (median of %d): %.1f ms\n", runs, wholeMedian * 1e3);
    std::printf("floor, %d fork-and-wait round trips and 2 shell commands:\n",
                proclog::bench::kChildrenPerRun);
    std::printf("  from this small process:          %.1f ms  ratio %.2fx\n", floorMedian * 1e3,
                wholeMedian / floorMedian);
    std::printf("  from a process of the harness's shape: %.1f ms  ratio %.2fx\n",
                sizedMedian * 1e3, wholeMedian / sizedMedian);
    std::printf("goal: within 1.5x\n");
    return 0;
}
