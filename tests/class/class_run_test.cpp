// A class made of real runs, as course staff meet one: runs on the course's
// machine under every fault mode, in all three folder layouts; two copies; a
// run off the course's machine; forged re-seals made with openssl; a naive
// edit of a tally; files broken in every way. Each submission must get the
// flag or the reason that fits it, and the genuine ones none.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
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
#include "outputs/html.h"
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

// The harness seeds its messages with the time in seconds. A run may read
// the clock as late as the second it ends in, so the next one starts only
// after that: runs meant to be apart never share their seed.
std::time_t lastRunEnded = 0;
void waitForNextSecond() {
    while (std::time(nullptr) <= lastRunEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// One run of the harness; on the course's machine, or off it.
struct RealRun {
    std::string patch;
    std::string sealed;
    std::string transcript;
};

// Where a run's turn is not awaited, the caller keeps the runs apart.
RealRun runOnce(const std::string& faults, bool onCourseMachine, bool awaitTurn = true) {
    if (awaitTurn) {
        waitForNextSecond();
    }
    static std::atomic<int> runs = 0;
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
    if (awaitTurn) {
        lastRunEnded = std::time(nullptr);
    }
    return run;
}

std::vector<std::string> messagesOf(const std::string& transcript) {
    std::vector<std::string> messages;
    for (const Pass& pass : readTranscript(transcript).passes) {
        for (const Pair& pair : pass.pairs) {
            for (const PairSide& side : pair.sides) {
                if (!side.message.empty()) {
                    messages.push_back(side.message);
                }
            }
        }
    }
    return messages;
}

// Honest runs started in one second on purpose, as the last runs before a
// deadline may be: all of them right after a second begins, each its own
// process, again until they drew the same messages.
std::vector<RealRun> runsInOneSecond(const std::vector<std::string>& faults) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        waitForNextSecond();
        const std::time_t now = std::time(nullptr);
        while (std::time(nullptr) == now) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<std::future<RealRun>> started;
        for (const std::string& fault : faults) {
            started.push_back(std::async(std::launch::async, runOnce, fault, true, false));
        }
        std::vector<RealRun> runs;
        for (std::future<RealRun>& run : started) {
            runs.push_back(run.get());
        }
        lastRunEnded = std::time(nullptr);
        const std::vector<std::string> first = messagesOf(runs[0].transcript);
        if (std::all_of(runs.begin(), runs.end(),
                        [&](const RealRun& run) { return messagesOf(run.transcript) == first; })) {
            return runs;
        }
    }
    throw std::runtime_error("five times the runs did not start within one second");
}

// The first `passes` passes of the delivery tests from one run and the rest
// from another, as a student would splice two runs of one fault mode.
std::string spliced(const std::string& head, const std::string& tail, int passes) {
    const auto cut = [&](const std::string& text) {
        std::size_t at = 0;
        for (int pass = 0; pass <= passes; ++pass) {
            at = text.find("-- Testing Get & Set Level -- ", at + 1);
        }
        return at;
    };
    return head.substr(0, cut(head)) + tail.substr(cut(tail));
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
        // Ids longer than any process id, so that no record can hold one.
        int id = 51200001;
        for (const auto& [faults, name] : modes) {
            const int library = testing::scoresOf(faults).library;
            const int harness = testing::scoresOf(faults).harness;
            const RealRun run = runOnce(faults, true);
            const std::string sid = std::to_string(id++);
            std::string folder; // the student as the outputs name them
            switch (id % 3) {
            case 0: // a folder per student
                folder = name;
                put(cls / name / "PATCH_HERE" / "p1.diff", run.patch);
                put(cls / name / "submission.bin", run.sealed);
                break;
            case 1: { // an LMS download: a folder per student, the work folder zipped inside
                folder = name + " Student";
                const std::string download = folder + "_" + sid + "_assignsubmission_file";
                put(cls / download / "work" / "PATCH_HERE" / "p1.diff", run.patch);
                put(cls / download / "work" / "submission.bin", run.sealed);
                break;
            }
            default: // a flat bulk download
                folder = name + "student";
                put(cls / (folder + "_" + sid + "_77" + sid + "_p1.diff"), run.patch);
                put(cls / (folder + "_" + sid + "_77" + sid + "_submission.bin"), run.sealed);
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
        expected_["victim"] = {{"identical-transcript", "edited-copy"}, "full-marks"};
        expected_["forger"] = {{"identical-transcript", "edited-copy"}, "full-marks"};
        expected_["editor"] = {{"edited-copy", "kbuild-unexpected", "base64-layout"}, "full-marks"};

        // Honest runs of three students that started in the same second: a
        // note, no copy signal.
        const std::vector<std::string> crowdFaults = {"", "wrong-level-tag", "keep-suppressed"};
        const std::vector<RealRun> crowd = runsInOneSecond(crowdFaults);
        const std::vector<std::string> crowdNames = {"sam", "sol", "sue"};
        for (std::size_t i = 0; i < crowd.size(); ++i) {
            put(cls / crowdNames[i] / "PATCH_HERE" / "p1.diff", crowd[i].patch);
            put(cls / crowdNames[i] / "submission.bin", crowd[i].sealed);
            expected_[crowdNames[i]] = {
                {"same-second"}, i == 0 ? "full-marks" : "marks-lost", "", -1, -1};
            sameSecond_.push_back(crowdNames[i]);
        }

        // Half the passes of one run and half of another's, sealed under the
        // splicer's own patch.
        const RealRun front = runOnce("", true);
        const RealRun back = runOnce("", true);
        const std::string splicerPatch = "--- the splicer's patch\n";
        put(cls / "front" / "PATCH_HERE" / "p1.diff", front.patch);
        put(cls / "front" / "submission.bin", front.sealed);
        put(cls / "back" / "PATCH_HERE" / "p1.diff", back.patch);
        put(cls / "back" / "submission.bin", back.sealed);
        put(cls / "splicer" / "PATCH_HERE" / "p1.diff", splicerPatch);
        const SubmissionKey splicerKey = deriveSubmissionKey(splicerPatch);
        put(cls / "splicer" / "submission.bin",
            sealReport(spliced(front.transcript, back.transcript, 4), splicerKey.data(),
                       kSubmissionKeyLength, kSubmissionIv.data()));
        for (const char* name : {"front", "back", "splicer"}) {
            expected_[name] = {{"spliced-messages"}, "full-marks"};
        }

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
        expected_["twice"] = {{}, "not-opened", "more than one"};
        put(cls / "grades-from-last-year.csv", "not a submission\n");
    }

    static inline ScratchDir* root_ = nullptr;
    static inline std::string skip_;
    static inline std::string courseKbuild_;
    static inline std::string courseKsum_;
    static inline std::map<std::string, Expected> expected_;
    static inline std::map<std::string, std::string> ids_;
    static inline std::vector<std::string> genuine_;
    static inline std::vector<std::string> sameSecond_;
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
        if (folder == "splicer" || folder == "front") {
            const std::string reason = student["flags"].dump();
            EXPECT_NE(reason.find(folder == "splicer"
                                      ? "72 of its 72 random messages stand in the transcripts of "
                                        "back and front, at most "
                                      : " random messages stand in the transcript of splicer, "
                                        "but not the whole sequence"),
                      std::string::npos)
                << reason;
        }
        if (folder == "editor") {
            const std::string reason = student["flags"].dump();
            EXPECT_NE(reason.find("are those of forger and victim, in the same order"),
                      std::string::npos)
                << "every holder of the copied run is named: " << reason;
        }
        if (std::count(sameSecond_.begin(), sameSecond_.end(), folder) != 0) {
            const std::string reason = student["flags"][0]["reason"];
            EXPECT_NE(reason.find("no record shares its process id and timestamp"),
                      std::string::npos)
                << reason;
            EXPECT_NE(reason.find("the runs started within the same second"), std::string::npos);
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
                                  [](const GradeRow& row) { return row.name == genuine_.front(); });
    ASSERT_NE(ada, rows.end());
    ASSERT_EQ(ada->flags.size(), 1u);
    EXPECT_EQ(ada->flags[0].name, "ksum-unexpected");
}

// Every file a student is handed (their page and text) names no other
// student, by folder name or id, and accuses no one; staff's overview
// carries each signal's reason on the page itself.
TEST_F(RealClass, StudentFilesNameNoOtherStudent) {
    const fs::path pages = root_->path() / "pages";
    const fs::path json = root_->path() / "pages.json";
    const auto run = testing::runTool(
        {"grade", "--html", pages.string(), "--json", json.string(), classDir().string()});
    EXPECT_EQ(run.status, 2) << run.err;
    const nlohmann::json students = nlohmann::json::parse(readFile(json))["students"];
    // Folder names that are words the feedback uses of itself are left out.
    const std::set<std::string> words = {"empty"};
    const auto token = [](const std::string& text, const std::string& word) {
        const auto isWordByte = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        };
        for (std::size_t at = text.find(word); at != std::string::npos;
             at = text.find(word, at + 1)) {
            const std::size_t end = at + word.size();
            if ((at == 0 || !isWordByte(text[at - 1])) &&
                (end == text.size() || !isWordByte(text[end]))) {
                return true;
            }
        }
        return false;
    };
    std::size_t files = 0;
    for (std::size_t i = 0; i < students.size(); ++i) {
        GradeRow self;
        self.name = students[i]["folder"];
        self.id = students[i]["id"];
        const fs::path stem = pages / pageFileStem(self, i);
        for (const char* suffix : {".html", ".txt"}) {
            const std::string text = readFile(stem.string() + suffix);
            ++files;
            SCOPED_TRACE(stem.string() + suffix);
            for (std::size_t j = 0; j < students.size(); ++j) {
                const std::string name = students[j]["folder"];
                const std::string id = students[j]["id"];
                if (j == i || name == self.name || id == self.id) {
                    continue;
                }
                EXPECT_FALSE(!words.count(name) && token(text, name)) << name;
                EXPECT_FALSE(!words.count(id) && token(text, id)) << id;
            }
            std::string own = text;
            for (std::size_t at = own.find(self.name); at != std::string::npos;
                 at = own.find(self.name, at)) {
                own.erase(at, self.name.size());
            }
            for (const char* accusing : {"copy", "copied", "spliced", "same run", "edited"}) {
                EXPECT_EQ(own.find(accusing), std::string::npos) << accusing;
            }
            // Nor does it lead to the overview, which names everyone.
            EXPECT_EQ(text.find("index.html"), std::string::npos);
        }
    }
    EXPECT_EQ(files, 2 * students.size());
    const std::string index = readFile(pages / "index.html");
    EXPECT_NE(index.find("<b>spliced-messages</b>: "), std::string::npos);
    EXPECT_NE(index.find("the runs started within the same second"), std::string::npos);
}

} // namespace
} // namespace proclog
