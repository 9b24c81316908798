// Checks of the VM run's own files that need no VM: the reference patch
// keeps to the contract, the config check catches dropped options, and the
// simulator answers the kernel probe as the real kernel did.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proclog_contract.h"

namespace {

const std::filesystem::path kSource = PROCLOG_SOURCE_DIR;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// The content of a file that the patch adds, from its "+" lines.
std::string addedFile(const std::string& patch, const std::string& path) {
    std::string content;
    bool inFile = false;
    for (const std::string& line : lines(patch)) {
        if (line.starts_with("diff ") || line.starts_with("--- ")) {
            inFile = false;
        } else if (line.starts_with("+++ ")) {
            inFile = line == "+++ b/" + path;
        } else if (inFile && line.starts_with("+")) {
            content += line.substr(1) + "\n";
        }
    }
    return content;
}

// Runs a shell command, bounded in time; its standard output and status.
std::pair<std::string, int> runCommand(const std::string& command) {
    FILE* pipe = popen(("timeout 60 " + command).c_str(), "r");
    std::string output;
    if (pipe == nullptr) {
        return {output, -1};
    }
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) {
        output += chunk.data();
    }
    return {output, pclose(pipe)};
}

const std::string kPatch = readFile(kSource / "kernel/proclog-6.1.diff");

TEST(ReferencePatch, CarriesTheTestbedContractUnchanged) {
    const std::string copy = addedFile(kPatch, "include/linux/proclog_contract.h");
    ASSERT_FALSE(copy.empty()) << "the patch adds no include/linux/proclog_contract.h";
    EXPECT_EQ(copy, readFile(kSource / "testbed/contract/proclog_contract.h"))
        << "the patch's contract copy is stale: run scripts/vm/refresh-contract";
}

TEST(ReferencePatch, RegistersTheContractNumbers) {
    std::map<int, std::string> added;
    for (const std::string& line : lines(kPatch)) {
        std::istringstream fields(line.starts_with("+") ? line.substr(1) : "");
        int number = 0;
        std::string abi;
        std::string name;
        if (fields >> number >> abi >> name && abi == "common") {
            added[number] = name;
        }
    }
    const std::map<int, std::string> wanted{{PROCLOG_NR_LOG, "proc_log_message"},
                                            {PROCLOG_NR_SET_LEVEL, "set_proc_log_level"},
                                            {PROCLOG_NR_GET_LEVEL, "get_proc_log_level"}};
    EXPECT_EQ(added, wanted);
}

struct ConfigCase {
    const char* name;
    const char* config;
    bool holds;
};

void PrintTo(const ConfigCase& configCase, std::ostream* out) {
    *out << configCase.name;
}

class ConfigCheck : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigCheck, TellsWhetherTheFragmentSurvived) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("vm_config_check_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "fragment")
        << "# comment\nCONFIG_64BIT=y\nCONFIG_FUTEX=y\n# CONFIG_VT is not set\n";
    std::ofstream(dir / ".config") << GetParam().config;
    const auto [output, status] =
        runCommand((kSource / "scripts/vm/check-config").string() + " " +
                   (dir / "fragment").string() + " " + (dir / ".config").string());
    std::filesystem::remove_all(dir);
    EXPECT_EQ(status == 0, GetParam().holds) << output;
    EXPECT_EQ(output.empty(), GetParam().holds) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigCheck,
    testing::Values(
        ConfigCase{"all_kept", "CONFIG_64BIT=y\nCONFIG_FUTEX=y\n# CONFIG_VT is not set\n", true},
        ConfigCase{"off_by_absence", "CONFIG_64BIT=y\nCONFIG_FUTEX=y\n", true},
        ConfigCase{"dropped", "CONFIG_64BIT=y\n# CONFIG_FUTEX is not set\n", false},
        ConfigCase{"module_is_not_built_in", "CONFIG_64BIT=y\nCONFIG_FUTEX=m\n", false},
        ConfigCase{"prefix_is_not_the_option", "CONFIG_64BIT=y\nCONFIG_FUTEX_PI=y\n", false},
        ConfigCase{"unwanted_on", "CONFIG_64BIT=y\nCONFIG_FUTEX=y\nCONFIG_VT=y\n", false}),
    [](const testing::TestParamInfo<ConfigCase>& param) { return std::string(param.param.name); });

std::multimap<std::string, std::string> facts(const std::string& text) {
    std::multimap<std::string, std::string> result;
    for (const std::string& line : lines(text)) {
        const auto colon = line.find(": ");
        result.emplace(line.substr(0, colon),
                       colon == std::string::npos ? "" : line.substr(colon + 2));
    }
    return result;
}

TEST(KernelProbe, SimulatorAnswersAsTheRealKernelDid) {
    const auto [output, status] =
        runCommand(std::string("env PROCLOG_PROBE_TARGET=simulator ") +
                   "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + PROCLOG_KERNELSIM + " " +
                   PROCLOG_KERNEL_PROBE);
    ASSERT_EQ(status, 0) << output;
    auto kernel = facts(readFile(kSource / "tests/vm/kernel-facts.txt"));
    auto simulator = facts(output);
    ASSERT_GT(kernel.size(), 20U);
    EXPECT_EQ(simulator, kernel);
}

// A kernel that logs nothing, or writes records the probe cannot read, gets
// an answer that says so, never fields left empty.
TEST(KernelProbe, SaysWhatAnOverflowReadCouldNotFind) {
    for (const auto& [faults, answer] : std::vector<std::pair<std::string, std::string>>{
             {"syscall-silent", "nothing read (the read answered 0)"},
             {"blank-layout", "at most 2048 bytes, 17 whole records, first unreadable, last "
                              "unreadable, ends in line feed yes"}}) {
        SCOPED_TRACE(faults);
        const auto [output, status] =
            runCommand("env PROCLOG_PROBE_TARGET=simulator PROCLOG_SIM_FAULTS=" + faults +
                       " ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + PROCLOG_KERNELSIM +
                       " " + PROCLOG_KERNEL_PROBE);
        ASSERT_EQ(status, 0) << output;
        const auto answers = facts(output);
        const auto found = answers.equal_range("read-clear 2048 of 40 records");
        ASSERT_NE(found.first, found.second) << output;
        EXPECT_EQ(found.first->second, answer);
    }
}

TEST(KernelProbe, RefusesToTouchARealKernelLog) {
    const auto [output, status] =
        runCommand(std::string("env -u LD_PRELOAD PROCLOG_PROBE_TARGET=simulator ") +
                   PROCLOG_KERNEL_PROBE + " 2>&1");
    EXPECT_NE(status, 0);
    EXPECT_EQ(output, "kernel-probe: runs only in the test VM or under the simulator\n");
}

} // namespace
