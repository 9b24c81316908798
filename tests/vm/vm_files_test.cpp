// Checks of the VM run's own files that need no VM: the reference patch
// keeps to the contract, the config check catches dropped options, and the
// simulator answers the kernel probe as the real kernel did.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vm/console.h"
#include "vm/syscall_table.h"

namespace {

// Compares things that must agree, without starting a VM: each kernel version's reference patch
// with the contract header and with that kernel's own system call table, the keys a script may
// write with those the parser reads, and the simulator's probe answers with stored ones. The
// helpers at the top turn files and patches into texts and lines, and runCommand hands the tests a
// program's output and status. kernelVersions supplies the parameter of the ReferencePatch tests,
// so another file under kernel/versions gets those checks with no change here.
const std::filesystem::path kSource = PROCLOG_SOURCE_DIR;

// A file that cannot be opened reads as an empty string, with no error. A test that compares two
// texts must therefore make sure first that one of them holds something.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A line feed at the end adds no empty last line: "a\nb\n" gives a and b, and an empty text gives
// no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// The lines of one file's hunks in a patch that start with `sign` ('+' or
// '-'), without it: what the patch adds to the file, or removes from it.
std::string changedLines(const std::string& patch, const std::string& path, char sign) {
    std::string content;
    bool inFile = false;
    for (const std::string& line : lines(patch)) {
        // The headers have to be tested before the sign, because "--- a/x" also starts with '-'
        // and "+++ b/x" with '+'; they would otherwise be taken for changed lines.
        if (line.starts_with("diff ") || line.starts_with("--- ")) {
            inFile = false;
        } else if (line.starts_with("+++ ")) {
            // Stays true over all hunks of the file, until the next header clears it.
            inFile = line == "+++ b/" + path;
        } else if (inFile && line.starts_with(sign)) {
            // Dropping the sign and putting the line feed back gives the file's own bytes, so the
            // added lines of a new file can be compared with a whole file.
            content += line.substr(1) + "\n";
        }
    }
    return content;
}

// Runs a shell command, bounded in time; its standard output and status.
std::pair<std::string, int> runCommand(const std::string& command) {
    // The prefix covers only the first program of the command. Callers that need variables set go
    // through env, as timeout would take a leading NAME=VALUE for the program to run.
    FILE* pipe = popen(("timeout 60 " + command).c_str(), "r");
    std::string output;
    if (pipe == nullptr) {
        return {output, -1};
    }
    std::array<char, 256> chunk{};
    // A line longer than 255 characters arrives in several chunks, which join up again in the
    // output.
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) {
        output += chunk.data();
    }
    // This is the wait status and not the exit code: an exit with 1 reads as 256 on Linux. Compare
    // it with 0 only; a command stopped by timeout is nonzero too.
    return {output, pclose(pipe)};
}

// A kernel version as kernel/versions/NAME defines it (its NAME=VALUE lines).
struct KernelVersion {
    std::string name;
    std::map<std::string, std::string> values;
    // A version file without this key makes at() throw, which fails the test instead of reading
    // some other path.
    std::string patch() const {
        return readFile(kSource / "kernel" / values.at("kernelReferencePatch"));
    }
};

std::vector<KernelVersion> kernelVersions() {
    std::vector<KernelVersion> versions;
    for (const auto& entry : std::filesystem::directory_iterator(kSource / "kernel/versions")) {
        KernelVersion version{entry.path().filename().string(), {}};
        for (const std::string& line : lines(readFile(entry.path()))) {
            const auto equals = line.find('=');
            // The first '=' splits the line, so a=b=c gives the key a and the value b=c. Comment
            // lines are left out even where they hold a '='.
            if (!line.starts_with("#") && equals != std::string::npos) {
                version.values[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        versions.push_back(version);
    }
    return versions;
}

// gtest finds this by argument lookup and prints the version's name for the parameter.
void PrintTo(const KernelVersion& version, std::ostream* out) {
    *out << version.name;
}

class ReferencePatch : public testing::TestWithParam<KernelVersion> {};

TEST_P(ReferencePatch, CarriesTheTestbedContractUnchanged) {
    const std::string copy =
        changedLines(GetParam().patch(), "include/linux/proclog_contract.h", '+');
    // Must come before the comparison: a missing contract file reads as empty too, and two empty
    // texts would pass as equal.
    ASSERT_FALSE(copy.empty()) << "the patch adds no include/linux/proclog_contract.h";
    EXPECT_EQ(copy, readFile(kSource / "testbed/contract/proclog_contract.h"))
        << "the patch's contract copy is stale: run scripts/vm/refresh-contract";
}

// The table hunk of a patch: the entries it adds and those it removes.
std::pair<std::vector<proclog::SyscallEntry>, std::vector<proclog::SyscallEntry>>
tableChanges(const std::string& patch, const std::string& table) {
    // An existing entry that the patch edits appears in both lists, once removed and once added,
    // so it cannot pass for a plain addition.
    return {proclog::parseSyscallTable(changedLines(patch, table, '+')),
            proclog::parseSyscallTable(changedLines(patch, table, '-'))};
}

// The numbers are each patch's own; the probe and the testbed learn them
// from its table.
TEST_P(ReferencePatch, AddsTheThreeCallsToItsTableAndNothingElse) {
    const auto [added, removed] =
        tableChanges(GetParam().patch(), GetParam().values.at("kernelSyscallTable"));
    EXPECT_TRUE(removed.empty());
    ASSERT_EQ(added.size(), 3u);
    const proclog::FacilityCalls calls = proclog::facilityCallsOf(added);
    // The three are dereferenced on the next line, so a call missing from the table has to end the
    // test here.
    ASSERT_TRUE(calls.log && calls.set && calls.get);
    EXPECT_EQ(std::set<long>({*calls.log, *calls.set, *calls.get}).size(), 3u);
}

TEST_P(ReferencePatch, TakesNumbersItsKernelLeavesFree) {
    const KernelVersion& version = GetParam();
    const std::string tarball = version.values.at("kernelTarball");
    if (!std::filesystem::exists(tarball)) {
        GTEST_SKIP() << "no " << tarball;
    }
    // Unpacks the one table file from the xz archive to standard output, so nothing is left on
    // disk.
    const auto [table, status] =
        runCommand("tar -xJOf " + tarball + " " + version.values.at("kernelTopFolder") + "/" +
                   version.values.at("kernelSyscallTable"));
    ASSERT_EQ(status, 0);
    const std::vector<proclog::SyscallEntry> pristine = proclog::parseSyscallTable(table);
    // With an empty or barely parsed table the loops below would compare next to nothing and pass.
    ASSERT_GT(pristine.size(), 300u);
    for (const proclog::SyscallEntry& entry :
         tableChanges(version.patch(), version.values.at("kernelSyscallTable")).first) {
        for (const proclog::SyscallEntry& own : pristine) {
            EXPECT_NE(own.number, entry.number)
                << entry.name << " takes " << own.name << "'s number";
        }
    }
}

// gtest allows only letters, digits and underscores in these names, so a version 6.12 is listed as
// linux_6_12.
INSTANTIATE_TEST_SUITE_P(Versions, ReferencePatch, testing::ValuesIn(kernelVersions()),
                         [](const testing::TestParamInfo<KernelVersion>& param) {
                             std::string name = "linux_" + param.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// run.txt's one writer (scripts/lib/run-record.sh) and its reader agree on
// the keys: each the writer allows is read into the record.
TEST(RunRecord, TheWritersKeysAreTheReadersKeys) {
    const std::string writer = readFile(kSource / "scripts/lib/run-record.sh");
    const auto start = writer.find("runRecordKeys=(");
    ASSERT_NE(start, std::string::npos);
    const auto end = writer.find(')', start);
    // 15 is the length of "runRecordKeys=(", so the stream holds just the words between the
    // parentheses.
    std::istringstream list(writer.substr(start + 15, end - start - 15));
    std::set<std::string> written;
    for (std::string key; list >> key;) {
        written.insert(key);
    }
    using proclog::RunRecord;
    // For each key, a line as the writer would put it and a check that holds once the reader has
    // stored its value. A key added to the script needs an entry here as well.
    const std::map<std::string, std::pair<std::string, std::function<bool(const RunRecord&)>>> read{
        {"stage", {"stage vm ok 1.5", [](const RunRecord& r) { return r.stage("vm") != nullptr; }}},
        {"machinery",
         {"machinery no disk", [](const RunRecord& r) { return r.machinery.size() == 1; }}},
        {"image-sum", {"image-sum 1 2", [](const RunRecord& r) { return r.imageSum == "1 2"; }}},
        {"received-sum",
         {"received-sum 3 4", [](const RunRecord& r) { return r.receivedSum == "3 4"; }}},
        {"kernel", {"kernel 6.12", [](const RunRecord& r) { return r.kernel == "6.12"; }}},
        {"kernel-config",
         {"kernel-config 0123456789abcdef",
          [](const RunRecord& r) { return r.kernelConfig == "0123456789abcdef"; }}},
        {"source-tree",
         {"source-tree /src", [](const RunRecord& r) { return r.sourceTree == "/src"; }}},
        {"isolation", {"isolation user", [](const RunRecord& r) { return r.isolation == "user"; }}},
        {"clock-base",
         {"clock-base 1600000000", [](const RunRecord& r) { return r.clockBase == "1600000000"; }}},
        {"harness",
         {"harness /h/runTest.out",
          [](const RunRecord& r) { return r.harness == "/h/runTest.out"; }}},
        {"probe-calls",
         {"probe-calls proclog_calls=463,464,465",
          [](const RunRecord& r) { return r.calls().set == 464; }}},
    };
    std::set<std::string> readKeys;
    for (const auto& [key, example] : read) {
        readKeys.insert(key);
        EXPECT_TRUE(example.second(proclog::parseRunRecord(example.first + "\n"))) << example.first;
    }
    // Equality of the sets catches a key missing on either side.
    EXPECT_EQ(written, readKeys);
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
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("vm_config_check_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of its statement, so the script finds the whole
    // text on disk.
    std::ofstream(dir / "fragment")
        << "# comment\nCONFIG_64BIT=y\nCONFIG_FUTEX=y\n# CONFIG_VT is not set\n";
    std::ofstream(dir / ".config") << GetParam().config;
    const auto [output, status] =
        runCommand((kSource / "scripts/vm/check-config").string() + " " +
                   (dir / "fragment").string() + " " + (dir / ".config").string());
    std::filesystem::remove_all(dir);
    EXPECT_EQ(status == 0, GetParam().holds) << output;
    // A refusal has to say something on standard output, and an accepted config has to stay
    // silent.
    EXPECT_EQ(output.empty(), GetParam().holds) << output;
}

// The fragment asks for two options built in and one off. An option to be off may also be absent,
// while =m or a longer name such as CONFIG_FUTEX_PI does not stand in for =y.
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

// A multimap, since a question may come more than once. Comparing two of them ignores the order of
// different questions but not the order of answers to the same one.
std::multimap<std::string, std::string> facts(const std::string& text) {
    std::multimap<std::string, std::string> result;
    for (const std::string& line : lines(text)) {
        const auto colon = line.find(": ");
        result.emplace(line.substr(0, colon),
                       colon == std::string::npos ? "" : line.substr(colon + 2));
    }
    return result;
}

// The facts the real kernels gave (tests/vm/kernel-facts*.txt, from a VM
// run of each version's reference patch): the simulator, told the numbers of
// that kernel, answers the same, through the script the runs use.
TEST(KernelProbe, SimulatorAnswersAsEachRealKernelDid) {
    struct Case {
        const char* version;
        const char* calls;
        const char* facts;
    };
    for (const Case& c : {Case{"6.1", "", "kernel-facts.txt"},
                          Case{"6.12", "proclog_calls=463,464,465", "kernel-facts-6.12.txt"}}) {
        SCOPED_TRACE(c.version);
        const auto out = std::filesystem::temp_directory_path() /
                         ("vm_simulator_facts_" + std::to_string(getpid()) + ".txt");
        // The quotes keep an empty list of calls as an argument of its own.
        const auto [output, status] = runCommand(
            (kSource / "scripts/vm/simulator-facts").string() + " " + PROCLOG_KERNEL_PROBE + " " +
            PROCLOG_KERNELSIM + " " + out.string() + " '" + c.calls + "' 2>&1");
        ASSERT_EQ(status, 0) << output;
        const auto simulator = facts(readFile(out));
        std::filesystem::remove(out);
        const auto kernel = facts(readFile(kSource / "tests/vm" / c.facts));
        ASSERT_GT(kernel.size(), 20U);
        EXPECT_EQ(simulator, kernel);
    }
}

// A kernel that logs nothing, or writes records the probe cannot read, gets
// an answer that says so, never fields left empty.
TEST(KernelProbe, SaysWhatAnOverflowReadCouldNotFind) {
    for (const auto& [faults, answer] : std::vector<std::pair<std::string, std::string>>{
             {"syscall-silent", "nothing read (the read answered 0)"},
             {"blank-layout", "at most 2048 bytes, 17 whole records, first unreadable, last "
                              "unreadable, ends in line feed yes"}}) {
        SCOPED_TRACE(faults);
        // Setting LD_PRELOAD through env loads the simulator into the probe alone, not into the
        // shell or timeout. The ASan option turns off its check that its runtime comes first among
        // the loaded libraries.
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
    // The probe is told that it runs under the simulator while the simulator is not loaded, even
    // if the caller's environment had it.
    const auto [output, status] =
        runCommand(std::string("env -u LD_PRELOAD PROCLOG_PROBE_TARGET=simulator ") +
                   PROCLOG_KERNEL_PROBE + " 2>&1");
    EXPECT_NE(status, 0);
    EXPECT_EQ(output, "kernel-probe: runs only in the test VM or under the simulator\n");
}

} // namespace
