// A class made of real runs, as course staff meet one: runs on the course's
// machine under every fault mode, in all three folder layouts; two copies; a
// run off the course's machine; forged re-seals made with openssl; a naive
// edit of a tally; files broken in every way. Each submission must get the
// flag or the reason that fits it, and the genuine ones none.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "class/batch.h"
#include "fault_mode_scores.h"
#include "fixtures.h"
#include "harness_fixture.h"
#include "scratch_dir.h"
#include "simulator_test.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::HarnessWorkdir;
using testing::ProcessResult;
using testing::readFile;
using testing::runProcess;
using testing::ScratchDir;

// The course's machine has its kernel image where the harness sums it; a
// private mount namespace gives a run one without touching the host's /mnt.
constexpr const char* kMountImage =
    "mount -t tmpfs course /mnt && mkdir -p /mnt/sysroot/boot && "
    "printf 'the course kernel image\\n' > /mnt/sysroot/boot/vmlinuz && ";

ProcessResult shell(const std::string& command, const fs::path& dir = "/") {
    return runProcess({"/bin/sh", "-c", command}, dir);
}

// The harness seeds its messages with the time in seconds; real runs of a
// class are never made within one second, so neither are these.
void waitForNextSecond() {
    static std::time_t last = 0;
    while (std::time(nullptr) == last) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    last = std::time(nullptr);
}

// One run of the harness; on the course's machine, or off it.
struct RealRun {
    std::string patch;
    std::string sealed;
    std::string transcript;
};

RealRun runOnce(const std::string& faults, bool onCourseMachine) {
    waitForNextSecond();
    static int runs = 0;
    const HarnessWorkdir dir("--- a/kernel/proc_log.c\n+++ b/kernel/proc_log.c\n@@ student " +
                             std::to_string(++runs) + " @@\n");
    ProcessResult result;
    if (onCourseMachine) {
        std::string env;
        for (const auto& [name, value] : testing::simulatorEnvironment(faults)) {
            env += " " + name + "='" + value + "'";
        }
        result = shell("unshare -m sh -c \"" + std::string(kMountImage) + "exec env" + env +
                           " ./runTest.out\"",
                       dir.path());
    } else {
        result = testing::runHarness(dir, faults);
    }
    if (result.exitStatus != 0) {
        throw std::runtime_error("run " + faults + " ended with " +
                                 std::to_string(result.exitStatus) + ": " + result.err);
    }
    RealRun run{dir.patch(), dir.read("submission.bin"), ""};
    run.transcript = testing::openSubmission(dir, dir.patch());
    return run;
}

void put(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Sealed as a forger would, with the README's recipe run backwards.
std::string opensslSeal(const ScratchDir& work, const std::string& transcript,
                        const std::string& patch, const std::string& base64) {
    work.write("forge.txt", transcript);
    const ProcessResult sealed =
        shell("openssl enc -aes-256-cbc -K " + testing::submissionKeyHex(patch) + " -iv " +
                  kSubmissionIvHex + " -in forge.txt | " + base64,
              work.path());
    if (sealed.exitStatus != 0) {
        throw std::runtime_error("openssl: " + sealed.err);
    }
    return sealed.out;
}

struct Expected {
    std::set<std::string> flags;
    std::string verdict;
    std::string reasonPart = "";
    int library = -1; // -1: not checked
    int harness = -1;
};

class RealClass : public testing::SimulatorTest {
  protected:
    // The class is made once for the suite; SetUp skips it where the
    // simulator cannot run.
    static void SetUpTestSuite() {
        if (geteuid() != 0 || !fs::exists(testing::buildPath("libkernelsim.so"))) {
            return;
        }
        if (shell("unshare -m sh -c \"" + std::string(kMountImage) + "true\"").exitStatus != 0) {
            skip_ = "cannot make a mount namespace here";
            return;
        }
        root_ = new ScratchDir;
        build();
    }
    static void TearDownTestSuite() { delete root_; }

    void SetUp() override {
        SimulatorTest::SetUp();
        if (!IsSkipped() && !skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
    }

    static fs::path classDir() { return root_->path() / "class"; }

    static void build() {
        const fs::path cls = classDir();
        const ProcessResult uname = shell("uname -v");
        courseKbuild_ = uname.out.substr(0, uname.out.find('\n'));
        const ProcessResult cksum = shell("unshare -m sh -c \"" + std::string(kMountImage) +
                                          "cksum /mnt/sysroot/boot/vmlinuz\"");
        courseKsum_ = cksum.out.substr(0, cksum.out.find('\n'));

        // Genuine runs, in the three layouts, marked as their fault modes cost.
        const std::vector<std::pair<std::string, std::string>> modes = {
            {"", "ada"},
            {"syscall-silent", "ben"},
            {"blank-layout", "cleo"},
            {"wrong-level-tag", "dan"},
            {"late-delivery=3", "eve"},
            {"keep-suppressed", "finn"},
            {"noisy-log", "gus"},
            {"crash-child", "hana"},
            {"accept-out-of-range", "ivo"},
            {"no-permission-check", "jo"},
            {"argcount=3", "kai"},
            {"log-daemon", "lea"},
        };
        int id = 1001;
        for (const auto& [faults, name] : modes) {
            const int library = testing::scoresOf(faults).library;
            const int harness = testing::scoresOf(faults).harness;
            const RealRun run = runOnce(faults, true);
            const std::string sid = std::to_string(id++);
            std::string folder;
            switch (id % 3) {
            case 0: // a folder per student
                folder = name;
                put(cls / name / "PATCH_HERE" / "p1.diff", run.patch);
                put(cls / name / "submission.bin", run.sealed);
                break;
            case 1: // an LMS download: a folder per student, the work folder zipped inside
                folder = name + " Student_" + sid + "_assignsubmission_file";
                put(cls / folder / "work" / "PATCH_HERE" / "p1.diff", run.patch);
                put(cls / folder / "work" / "submission.bin", run.sealed);
                break;
            default: // a flat bulk download
                folder = name + "student_" + sid;
                put(cls / (folder + "_77" + sid + "_p1.diff"), run.patch);
                put(cls / (folder + "_77" + sid + "_submission.bin"), run.sealed);
                break;
            }
            expected_[folder] = {{},
                                 library == 277 && harness == 277 ? "full-marks" : "marks-lost",
                                 "",
                                 library,
                                 harness};
            genuine_.push_back(folder);
            ids_[folder] = id % 3 == 0 ? name : sid;
        }

        // Two byte-for-byte copies of one run.
        const RealRun copied = runOnce("", true);
        for (const char* name : {"copy-one", "copy-two"}) {
            put(cls / name / "PATCH_HERE" / "p1.diff", copied.patch);
            put(cls / name / "submission.bin", copied.sealed);
            expected_[name] = {{"identical-transcript", "shared-patch"}, "full-marks"};
        }

        // A patch that does not even compile, run under the simulator at home.
        const RealRun home = runOnce("", false);
        put(cls / "at-home" / "PATCH_HERE" / "p1.diff", home.patch);
        put(cls / "at-home" / "submission.bin", home.sealed);
        expected_["at-home"] = {{"ksum-empty"}, "full-marks"};

        // Forgeries of one victim's run: re-sealed whole under the forger's
        // own patch, and re-sealed with the kernel build edited.
        const RealRun victim = runOnce("", true);
        put(cls / "victim" / "PATCH_HERE" / "p1.diff", victim.patch);
        put(cls / "victim" / "submission.bin", victim.sealed);
        const std::string forgerPatch = "--- my own patch\n";
        put(cls / "forger" / "PATCH_HERE" / "p1.diff", forgerPatch);
        put(cls / "forger" / "submission.bin",
            opensslSeal(*root_, victim.transcript, forgerPatch, "base64 -w 72"));
        const std::string editedPatch = "--- another own patch\n";
        std::string edited = victim.transcript;
        edited.replace(edited.find("kbuild: ") + 8, 0, "#2 ");
        put(cls / "editor" / "PATCH_HERE" / "p1.diff", editedPatch);
        put(cls / "editor" / "submission.bin",
            opensslSeal(*root_, edited, editedPatch, "openssl base64"));
        expected_["victim"] = {{"identical-transcript", "shared-messages"}, "full-marks"};
        expected_["forger"] = {{"identical-transcript", "shared-messages"}, "full-marks"};
        expected_["editor"] = {{"shared-messages", "kbuild-unexpected", "base64-layout"},
                               "full-marks"};

        // A naive edit of a tally line, sealed again under the student's patch.
        const RealRun tallied = runOnce("crash-child", true);
        std::string raised = tallied.transcript;
        raised.replace(raised.rfind("LIB RES: 61"), 11, "LIB RES: 277");
        put(cls / "tally-edit" / "PATCH_HERE" / "p1.diff", tallied.patch);
        const SubmissionKey key = deriveSubmissionKey(tallied.patch);
        put(cls / "tally-edit" / "submission.bin",
            sealReport(raised, key.data(), kSubmissionKeyLength, kSubmissionIv.data()));
        expected_["tally-edit"] = {
            {"inconsistent"}, "inconsistent", "LIB RES claims 277 : 133", 61, 61};

        // Broken files. "swapped" holds yara's submission beside its own patch.
        const RealRun yara = runOnce("", true);
        put(cls / "yara" / "PATCH_HERE" / "p1.diff", yara.patch);
        put(cls / "yara" / "submission.bin", yara.sealed);
        expected_["yara"] = {{}, "full-marks"};
        genuine_.push_back("yara");
        put(cls / "swapped" / "PATCH_HERE" / "p1.diff", "--- swapped's own patch\n");
        put(cls / "swapped" / "submission.bin", yara.sealed);
        expected_["swapped"] = {{"foreign-patch"}, "not-opened", "sealed with another patch"};
        const std::vector<std::tuple<std::string, std::string, std::string>> broken = {
            {"empty", "", "submission is empty"},
            {"truncated", yara.sealed.substr(0, 100), "cut short or damaged"},
            {"not-base64",
             std::string("\x7f"
                         "ELF\x02\x01\x01",
                         7) +
                 "binary",
             "not the Base64"},
        };
        for (const auto& [name, content, reason] : broken) {
            put(cls / name / "PATCH_HERE" / "p1.diff", "--- " + name + "\n");
            put(cls / name / "submission.bin", content);
            expected_[name] = {{}, "not-opened", reason};
        }
        put(cls / "no-patch" / "submission.bin", yara.sealed);
        expected_["no-patch"] = {{}, "not-opened", "no patch"};
        put(cls / "twice_4242_assignsubmission_file" / "a" / "submission.bin", yara.sealed);
        put(cls / "twice_4242_assignsubmission_file" / "b" / "submission.bin", yara.sealed);
        expected_["twice_4242_assignsubmission_file"] = {{}, "not-opened", "more than one"};
        put(cls / "grades-from-last-year.csv", "not a submission\n");
    }

    static inline ScratchDir* root_ = nullptr;
    static inline std::string skip_;
    static inline std::string courseKbuild_;
    static inline std::string courseKsum_;
    static inline std::map<std::string, Expected> expected_;
    static inline std::map<std::string, std::string> ids_;
    static inline std::vector<std::string> genuine_;
};

TEST_F(RealClass, EverySubmissionGetsTheFlagOrReasonThatFitsItAndGenuineOnesNone) {
    const fs::path accepted = root_->path() / "accepted.txt";
    put(accepted,
        "# the course's kernel\nkbuild: " + courseKbuild_ + "\nksum: " + courseKsum_ + "\n");
    const fs::path json = root_->path() / "class.json";
    const auto run = testing::runTool(
        {"grade", "--expect", accepted.string(), "--json", json.string(), classDir().string()});
    EXPECT_EQ(run.status, 2) << run.err;
    const nlohmann::json document = nlohmann::json::parse(readFile(json));
    std::set<std::string> seen;
    for (const nlohmann::json& student : document["students"]) {
        const std::string folder = student["folder"];
        SCOPED_TRACE(folder);
        seen.insert(folder);
        ASSERT_TRUE(expected_.count(folder)) << "unexpected submission";
        const Expected& want = expected_.at(folder);
        std::set<std::string> flags;
        for (const nlohmann::json& flag : student["flags"]) {
            flags.insert(flag["name"].get<std::string>());
        }
        EXPECT_EQ(flags, want.flags) << student["flags"].dump();
        EXPECT_EQ(student["verdict"], want.verdict);
        if (!want.reasonPart.empty()) {
            EXPECT_NE(student["reason"].get<std::string>().find(want.reasonPart), std::string::npos)
                << student["reason"];
        }
        if (want.library >= 0) {
            EXPECT_EQ(student["marks"]["library"]["sum"], want.library);
            EXPECT_EQ(student["marks"]["harness"]["sum"], want.harness);
        }
        if (ids_.count(folder)) {
            EXPECT_EQ(student["id"], ids_.at(folder));
        }
    }
    EXPECT_EQ(seen.size(), expected_.size());
    EXPECT_GE(genuine_.size(), 13u);

    // Without the course's values the header is not judged, but an empty
    // ksum still is; with other values every run from the course is flagged.
    std::vector<GradeRow> rows;
    std::string error;
    ASSERT_TRUE(gradeAll(classDir(), kSubmissionIv, {}, 4, nullptr, rows, error)) << error;
    for (const GradeRow& row : rows) {
        for (const Flag& flag : row.flags) {
            EXPECT_NE(flag.name, "kbuild-unexpected") << row.name;
            EXPECT_NE(flag.name, "ksum-unexpected") << row.name;
            EXPECT_TRUE(flag.name != "ksum-empty" || row.name == "at-home") << row.name;
        }
    }
    HeaderExpectations other;
    other.ksums = {"1 2 /mnt/sysroot/boot/vmlinuz"};
    ASSERT_TRUE(gradeAll(classDir(), kSubmissionIv, other, 4, nullptr, rows, error));
    const auto ada = std::find_if(rows.begin(), rows.end(),
                                  [](const GradeRow& row) { return row.name == "ada"; });
    ASSERT_NE(ada, rows.end());
    ASSERT_EQ(ada->flags.size(), 1u);
    EXPECT_EQ(ada->flags[0].name, "ksum-unexpected");
}

} // namespace
} // namespace proclog
