// The verdict on a VM run folder, from folders laid out as vm-run leaves
// them: one case per verdict, with the text the person who wrote the patch
// is shown.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness_fixture.h"
#include "honest_run.h"
#include "json_schema.h"
#include "probe_fixture.h"
#include "scratch_dir.h"
#include "seal/seal.h"
#include "simulator_test.h"
#include "vm/causes.h"
#include "vm/console.h"
#include "vm/facts.h"
#include "vm/verdict.h"

namespace proclog::testing {
namespace {

// The guest's lines of a run that got as far as the harness.
const std::string kBooted = "\x1b"
                            "c\x1b[?7l[    0.000000] Linux version 6.1\r\n"
                            "vm: init 0.80\nvm: kbuild #1 Thu Jan  1 00:00:00 UTC 1970\n"
                            "vm: stage probe 15\nvm: probe: get at start: 516 0\n"
                            "vm: stage harness 45\n";
// The run record of a run in which patch, build and VM all ended well; cases put lines before or
// after it. The last number of the patch and build lines is the stage's limit in seconds.
const std::string kRanVm = "stage patch ok 0.1 120\nstage build ok 5.2 3600\n"
                           "image-sum 1 2\nstage vm ok 2.5\n";

// One run folder and the verdict it must give. The files are pairs of a path inside the folder and
// a content.
struct FolderCase {
    const char* name;
    std::string runRecord;
    std::string console;
    std::vector<std::pair<std::string, std::string>> files;
    VmStatus status;
    std::string stage;
    std::string shown; // a piece of what the terminal shows
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FolderCase& folder, std::ostream* out) {
    *out << folder.name;
}

// Each line ends in a line feed, so an expected piece can span lines and thereby check that they
// follow each other.
std::string shownText(const VmVerdict& verdict) {
    std::string text = verdict.summary + "\n";
    for (const std::string& line : verdict.shown) {
        text += line + "\n";
    }
    return text;
}

// Has no state of its own; each test lays out its folder from the parameter.
class VmVerdictFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(VmVerdictFolder, GivesItsStatusStageAndTellingText) {
    const FolderCase& folder = GetParam();
    ScratchDir dir;
    dir.write("run.txt", folder.runRecord);
    // A run that stopped before the VM started has no console.log at all, which is not the same as
    // an empty one, so none is written.
    if (!folder.console.empty()) {
        dir.write("console.log", folder.console);
    }
    for (const auto& [name, content] : folder.files) {
        dir.write(name, content);
    }
    const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
    EXPECT_EQ(verdict.status, folder.status) << shownText(verdict);
    EXPECT_EQ(verdict.stage, folder.stage);
    EXPECT_NE(shownText(verdict).find(folder.shown), std::string::npos) << shownText(verdict);
    // The verdict is checked twice, as returned and as stored, because verdict.json is what later
    // readers get.
    const nlohmann::json written = nlohmann::json::parse(dir.read("verdict.json"));
    // The number is stored beside the name, so giving an enum value another number changes what is
    // on disk.
    EXPECT_EQ(written["status"], static_cast<int>(folder.status));
    EXPECT_EQ(written["verdict"], vmVerdictName(folder.status));
    EXPECT_EQ(written["stage"], folder.stage);
    for (const std::string& line : verdict.shown) {
        for (const char c : line) {
            // Tab and 0x20 to 0x7e are let through. A byte of 0x80 or more fails whichever way
            // char is signed: it is either negative or not below 0x7f.
            EXPECT_TRUE(c == '\t' || (c >= 0x20 && c < 0x7f)) << "control byte in: " << line;
        }
    }
}

// Covers the ways a run can end before a score, in the patch, the build, the boot, the probe and
// the harness. The hang cases check how a watch line is read: "syscall 336 0x7" is told as a set
// with level 7 while 336 is the number of set. Once the record gives 463,464,465 as the calls, 464
// is named instead and 336 is left a bare number.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, VmVerdictFolder,
    ::testing::Values(
        FolderCase{"rejected",
                   "stage patch failed 0.1 120\n",
                   "",
                   {{"rejects/kernel/Makefile.rej", "--- kernel/Makefile\n-\tregset.o user.o\n"}},
                   VmStatus::PatchDoesNotApply,
                   "patch",
                   "rejected in kernel/Makefile.rej:\n  --- kernel/Makefile\n  -\tregset.o user.o"},
        FolderCase{"garbage patch: no rejects, the patch log",
                   "stage patch failed 0.1 120\n",
                   "",
                   {{"patch.log", "patch: **** Only garbage was found in the patch input.\n"}},
                   VmStatus::PatchDoesNotApply,
                   "patch",
                   "Only garbage was found"},
        FolderCase{
            "compiler error, path shortened to the tree",
            "source-tree /c/linux\nstage patch ok 0.1 120\nstage build failed 2.5 3600\n",
            "",
            {{"build.log", "  CC      kernel/proclog.o\n"
                           "/c/linux/kernel/proclog.c: In function 'f':\n"
                           "/c/linux/kernel/proclog.c:95:21: error: 'x' undeclared\n"
                           "   95 |  atomic_set(&x, level);\n"
                           "make[3]: *** [kernel/proclog.o] Error 1\n"}},
            VmStatus::KernelDoesNotBuild,
            "build",
            "kernel/proclog.c:95:21: error: 'x' undeclared\n   95 |  atomic_set(&x, level);\n"},
        FolderCase{"kernel build over its limit is the machinery's",
                   "stage patch ok 0.1 120\nstage build timeout 3600.0 3600\n",
                   "",
                   {},
                   VmStatus::MachineryFailed,
                   "build",
                   "limit of 3600 s"},
        FolderCase{"panic at boot, behind the firmware's open line",
                   kRanVm,
                   "SeaBIOS (version 1.16)\r\nBooting from ROM...[    0.47] Kernel panic - not "
                   "syncing: proclog: no\r\n[    0.48] Call Trace:\n",
                   {},
                   VmStatus::KernelCrashed,
                   "boot",
                   "kernel panic while the kernel booted\n[    0.47] Kernel panic - not syncing: "
                   "proclog: no\n[    0.48] Call Trace:\n"},
        FolderCase{
            "oops in the harness, the run still scored",
            kRanVm,
            kBooted + "[    1.17] kernel BUG at kernel/proclog.c:59!\n"
                      "[    1.18] ---[ end trace 0 ]---\n[    1.19] later\n"
                      "vm: harness exit 0 1.7\nvm: submission missing\nvm: done\n",
            {},
            VmStatus::KernelCrashed,
            "harness",
            "kernel BUG at kernel/proclog.c:59!\n[    1.18] ---[ end trace 0 ]---\n(the oops"},
        FolderCase{"the harness hung in a set",
                   kRanVm,
                   kBooted + "vm: timeout harness 45\n"
                             "vm: watch: process 28 state D syscall 336 0x7 0x0 0x7ffd 0x4 wchan "
                             "schedule\nvm: watch: process 28 stack [<0>] schedule+0x1/0x2\n"
                             "vm: harness exit timeout 46.1\nvm: submission missing\nvm: done\n",
                   {},
                   VmStatus::TimeLimit,
                   "harness",
                   "the process 28 (state D) was in system call 336 set_proc_log_level(level) "
                   "with level 7, sleeping in schedule\n  process 28 stack"},
        FolderCase{"on 6.12 the calls are named by the numbers of the patch's table",
                   "kernel 6.12\nprobe-calls proclog_calls=463,464,465\n" + kRanVm,
                   kBooted + "vm: timeout harness 45\n"
                             "vm: watch: process 28 state D syscall 464 0x7 0x0 wchan schedule\n"
                             "vm: watch: child 29 state D syscall 336 0x7 wchan schedule\n",
                   {},
                   VmStatus::TimeLimit,
                   "harness",
                   "the process 28 (state D) was in system call 464 set_proc_log_level(level) "
                   "with level 7, sleeping in schedule\n"
                   "its child 29 (state D) was in system call 336, sleeping in schedule"},
        FolderCase{"rejected by 6.12",
                   "kernel 6.12\nstage patch failed 0.1 120\n",
                   "",
                   {{"rejects/kernel/Makefile.rej", "--- kernel/Makefile\n"}},
                   VmStatus::PatchDoesNotApply,
                   "patch",
                   "the patch does not apply to Linux 6.12 (rejects kept in"},
        FolderCase{"the harness waits for a child that hangs in a log call",
                   kRanVm,
                   kBooted + "vm: timeout harness 45\n"
                             "vm: watch: process 28 state S syscall 61 0x1d wchan do_wait\n"
                             "vm: watch: child 29 state D syscall 335 0x55 0x5 wchan schedule\n",
                   {},
                   VmStatus::TimeLimit,
                   "harness",
                   "its child 29 (state D) was in system call 335 proc_log_message(text, level) "
                   "at level 5"},
        FolderCase{"the probe hung",
                   kRanVm,
                   kBooted.substr(0, kBooted.find("vm: stage harness")) +
                       "vm: timeout probe 15\nvm: watch: process 20 state R syscall running\n",
                   {},
                   VmStatus::TimeLimit,
                   "probe",
                   "the probe did not end within 15 s"},
        FolderCase{"no init within the boot limit",
                   "stage patch ok 0.1 120\nstage build ok 5 3600\nstage vm timeout 30.2 boot 30\n",
                   "[    0.10] still booting\n",
                   {},
                   VmStatus::TimeLimit,
                   "boot",
                   "did not start init within 30 s"},
        FolderCase{"a connector that cannot decode: the facts compared raw",
                   kRanVm,
                   "vm: init 0.80\nvm: stage probe 15\nvm: probe: get at start: 73 0\n"
                   "vm: decoded: cannot load the connector: libx.so: nope\n"
                   "vm: decode exit 2\n"
                   // Printed later by whatever ran next: not the decode step's.
                   "vm: decoded: get at start: 4 73 0\n"
                   "vm: stage harness 45\nvm: harness exit 1 1.2\nvm: submission missing\n",
                   {{"reference-facts.txt", "get at start: 516 0\n"}},
                   VmStatus::HarnessFailed,
                   "harness",
                   "(set and get answers compared raw: your connector could not decode them (exit "
                   "status 2: cannot load the connector: libx.so: nope))\n"
                   "  get at start: your kernel answers no level (-1; raw word 73) (raw, not "
                   "decoded by your connector); the reference level 4 (raw word 516)\n"},
        FolderCase{"the harness crashed",
                   kRanVm,
                   kBooted + "vm: harness exit 139 1.2\nvm: harness: Segmentation fault\n"
                             "vm: submission missing\nvm: done\n",
                   {},
                   VmStatus::HarnessFailed,
                   "harness",
                   "killed by signal 11 (SIGSEGV), no submission.bin)\n  Segmentation fault"},
        FolderCase{"qemu failed",
                   "stage patch ok 0.1 120\nmachinery qemu ended with status 1\n",
                   "",
                   {},
                   VmStatus::MachineryFailed,
                   "patch",
                   "qemu ended with status 1"},
        FolderCase{"submission damaged on the way",
                   kRanVm + "received-sum 5 6\n",
                   kBooted + "vm: harness exit 0 1.2\nvm: submission 3 4\nvm: done\n",
                   {},
                   VmStatus::MachineryFailed,
                   "harness",
                   "sent 3 4, received 5 6"}),
    [](const ::testing::TestParamInfo<FolderCase>& param) {
        // Letters and digits are kept and the rest becomes '_', as gtest demands, so two cases
        // must differ in more than punctuation. The cast is needed because isalnum is undefined
        // for a negative char.
        std::string name;
        for (const char c : std::string(param.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// Even with no run.txt to read, the verdict has to be written, so that a reader of the folder
// finds an answer.
TEST(VmVerdict, AFolderWithoutARecordIsTheMachinerys) {
    ScratchDir dir;
    const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
    EXPECT_EQ(verdict.status, VmStatus::MachineryFailed);
    EXPECT_TRUE(dir.exists("verdict.json"));
}

using VmVerdictRun = SimulatorTest;

TEST_F(VmVerdictRun, AFullScoreShowsTheTallyLinesOfBothSides) {
    ScratchDir dir;
    writeRun(honestRun(), dir);
    const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
    EXPECT_EQ(verdict.status, VmStatus::FullScore) << verdict.summary;
    // Compared as a whole and not searched for a piece, so an extra line at full score, such as a
    // warning, fails the test.
    EXPECT_EQ(shownText(verdict), "full score: library 277/277, harness 277/277\n"
                                  "LIB RES: 277 : 133\nHAR RES: 277 : 133\n"
                                  "(points : entries: the points scored, at most 277, and the "
                                  "results counted, 133 per side)\n");
}

TEST_F(VmVerdictRun, TheSandboxsIsolationAndWhatItLeftOpenAreKept) {
    const HonestRun honest = honestRun();
    // The empty string stands for a record with no isolation line.
    for (const std::string isolation : {"", "namespaces", "user"}) {
        SCOPED_TRACE(isolation);
        ScratchDir dir;
        HonestRun run = honest;
        if (!isolation.empty()) {
            run.runRecord += "isolation " + isolation + "\n";
        }
        writeRun(run, dir);
        decideVmVerdict(dir.path().string(), kSubmissionIv);
        const nlohmann::json written = nlohmann::json::parse(dir.read("verdict.json"));
        // value() gives "" for a missing key, so the first round passes when nothing is stored.
        EXPECT_EQ(written.value("isolation", ""), isolation);
        // Of the three, only the isolation by user has to list what it leaves open.
        EXPECT_EQ(written.contains("isolationLeavesOpen"), isolation == "user");
        // The schema is checked in each round, because the optional keys differ between them.
        expectValidJson(schemaPath("vm-verdict.schema.json"),
                        (dir.path() / "verdict.json").string());
    }
}

TEST_F(VmVerdictRun, ASubmissionIsScoredAndItsKernelChecksumHeldToTheImage) {
    // The simulator runs the harness with a fault that lets a non-superuser set the level. It is
    // slow enough to share, so the loop below copies the result.
    const HonestRun scoresLess = honestRun("no-permission-check");
    for (const char* imageSum : {"1 2", "1234 5678"}) {
        SCOPED_TRACE(imageSum);
        ScratchDir dir;
        HonestRun run = scoresLess;
        // The run carries the sum 1234 5678. The first round swaps it for another, and the second
        // puts the same text back and so leaves the run as it was.
        run.runRecord =
            replaced(run.runRecord, "image-sum 1234 5678", std::string("image-sum ") + imageSum);
        writeRun(run, dir);
        const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
        // A kernel checksum that does not match the image ends in a failure of the machinery,
        // ahead of any score, so there are no tallies to look at.
        if (std::string(imageSum) == "1 2") {
            EXPECT_EQ(verdict.status, VmStatus::MachineryFailed) << verdict.summary;
            continue;
        }
        EXPECT_EQ(verdict.status, VmStatus::ScoreNotFull) << verdict.summary;
        // The columns are part of the expected text: the reference refused with -1, the kernel
        // under test set level 7.
        EXPECT_NE(shownText(verdict).find("set 7 as non-superuser (1st)    -1     7  FAIL"),
                  std::string::npos)
            << shownText(verdict);
        EXPECT_NE(shownText(verdict).find("Harness side: current level"), std::string::npos);
        const nlohmann::json written = nlohmann::json::parse(dir.read("verdict.json"));
        // Two points short of the 277 of a full score.
        EXPECT_EQ(written["tallies"]["library"]["sum"], 275);
        EXPECT_TRUE(dir.exists("transcript.txt") && dir.exists("check.txt"));
    }
}

// Runs of the fixture patches as scripts/vm-run left them (tests/vm/runs,
// paths of the machine replaced, the libraries left out; p1.diff the patch as
// it was then, which sealed the submission): each verdict names its fixture's fault.
struct RecordedRun {
    // The name is also the name of the folder under runs, so it has to be spelled as on disk.
    const char* name;
    VmStatus status;
    std::string cause;    // the key of the first likely cause
    std::string evidence; // a piece of what the terminal shows under "Likely causes"
};

// Lets a failure name the recorded run.
void PrintTo(const RecordedRun& run, std::ostream* out) {
    *out << run.name;
}

// Parameterised by one recorded run; the test copies it, so the stored folder is not written to.
class VmRecordedRun : public ::testing::TestWithParam<RecordedRun> {};

// A recorded run laid out in `dir` as vm-run leaves it.
void copyRecordedRun(const std::string& name, const ScratchDir& dir) {
    namespace fs = std::filesystem;
    // The target exists already, so the content of the recorded folder lands directly in it and
    // not in a subfolder.
    fs::copy(fs::path(PROCLOG_VM_TEST_DIR) / "runs" / name, dir.path(),
             fs::copy_options::recursive);
    // The runs were made with the testbed's libraries, which vm-run keeps.
    for (const char* library : {"libproclog.so", "libconnector.so"}) {
        // Taken from the current build, so the audit of the libraries sees what this tree builds.
        dir.write(std::string("libs/") + library, readFile(buildPath(library)));
    }
}

TEST_P(VmRecordedRun, NamesTheFixturesFault) {
    const RecordedRun& c = GetParam();
    ScratchDir dir;
    copyRecordedRun(c.name, dir);
    const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
    // Expected and not asserted, so that a wrong status still lets the causes below be reported.
    EXPECT_EQ(verdict.status, c.status) << shownText(verdict);
    const nlohmann::json written = nlohmann::json::parse(dir.read("verdict.json"));
    // Must stop the test, since reading element 0 of an empty constant array is undefined.
    ASSERT_FALSE(written["causes"].empty()) << shownText(verdict);
    // The order counts: the likeliest cause comes first, and further ones may follow it.
    EXPECT_EQ(written["causes"][0]["key"], c.cause) << written["causes"].dump(2);
    const std::string shown = shownText(verdict);
    const std::size_t section = shown.find("Likely causes");
    ASSERT_NE(section, std::string::npos) << shown;
    // The search starts at the heading, because the same words may stand earlier in the text, for
    // example in the crash shown above it.
    EXPECT_NE(shown.find(c.evidence, section), std::string::npos) << shown;
    expectValidJson(schemaPath("vm-verdict.schema.json"), (dir.path() / "verdict.json").string());
}

// Each fixture patch has one known fault. The two that crash inside a call, one under the harness
// and one already in the probe, must lead to the same cause. In "refuses-nothing" the raw word 261
// is 0x105, that is level 5 for a set.
INSTANTIATE_TEST_SUITE_P(
    FixturePatches, VmRecordedRun,
    ::testing::Values(
        RecordedRun{"does-not-apply", VmStatus::PatchDoesNotApply, "patch-does-not-apply",
                    "kernel/Makefile.rej"},
        RecordedRun{"does-not-build", VmStatus::KernelDoesNotBuild, "kernel-does-not-build",
                    "'proclog_levle' undeclared"},
        RecordedRun{"panics-at-boot", VmStatus::KernelCrashed, "kernel-panics-at-boot",
                    "Kernel panic - not syncing: proclog: cannot start the facility"},
        RecordedRun{"oopses-in-a-call", VmStatus::KernelCrashed, "kernel-crash-in-call",
                    "kernel BUG at kernel/proclog.c"},
        RecordedRun{"never-returns", VmStatus::TimeLimit, "never-returns",
                    "was in system call 336 set_proc_log_level(level) with level 7"},
        RecordedRun{"refuses-nothing", VmStatus::ScoreNotFull, "non-superuser-set",
                    "the probe: set 5 as uid 1000: your kernel set level 5 (raw word 261); the "
                    "reference refused it (-1; raw -1, errno EPERM)"},
        RecordedRun{"off-by-one", VmStatus::ScoreNotFull, "level-boundary",
                    "the probe: record of \"msg\\n\" at 6: suppressed although your kernel's "
                    "level was 6"},
        RecordedRun{"no-path-prefix", VmStatus::PatchDoesNotApply, "patch-path-prefix",
                    "patch.log: +++ arch/x86/entry/syscalls/syscall_64.tbl, then: No file to "
                    "patch.  Skipping patch."},
        RecordedRun{"no-table-entries", VmStatus::ScoreNotFull, "syscall-table-missing",
                    "your patch adds no line to arch/x86/entry/syscalls/syscall_64.tbl"},
        RecordedRun{"level-tag-in-text", VmStatus::ScoreNotFull, "record-level-in-text",
                    "the probe: record of \"msg\\n\" at 6: your kernel answers <4>[T] "
                    "<6>PROC_INFO [probe, P]: msg\\n"},
        RecordedRun{"oopses-in-the-probe", VmStatus::KernelCrashed, "kernel-crash-in-call",
                    "kernel BUG at kernel/proclog.c:59!"}),
    [](const ::testing::TestParamInfo<RecordedRun>& param) {
        // gtest does not allow a '-' in a test's name; the run itself keeps it, as it names the
        // folder.
        std::string name = param.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// What the probe found after a crash in it follows from the crash, and
// points at no cause of its own; at full score, facts that differ are said
// to cost nothing.
TEST(VmRecordedRun, FactsAfterACrashFollowFromItAndFreeDifferencesCostNothing) {
    {
        ScratchDir dir;
        copyRecordedRun("oopses-in-the-probe", dir);
        const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
        const nlohmann::json written = nlohmann::json::parse(dir.read("verdict.json"));
        // Without this an empty list would make the loop below pass with nothing checked.
        ASSERT_FALSE(written["kernelFacts"].empty()) << shownText(verdict);
        for (const std::string fact : written["kernelFacts"]) {
            EXPECT_TRUE(fact.ends_with("[follows from the crash above]")) << fact;
        }
        EXPECT_EQ(written["kernelFacts"][0],
                  "record of \"msg\" at 3: no answer, as your kernel crashed at this step or "
                  "before it; the reference answers <3>[T] PROC_ERROR [probe, P]: msg\\n "
                  "[follows from the crash above]");
        for (const nlohmann::json& cause : written["causes"]) {
            for (const std::string evidence : cause["evidence"]) {
                // Evidence taken from a probe answer starts with "the probe: ". After the crash
                // those answers are only its consequences, so none may back a cause.
                EXPECT_FALSE(evidence.starts_with("the probe: ")) << evidence;
            }
        }
    }
    {
        ScratchDir dir;
        copyRecordedRun("accepts-log-at-8", dir);
        const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
        // The patch takes a level that the reference refuses, yet the harness gives it all points.
        // The difference is still shown, under the line that says it costs nothing.
        EXPECT_EQ(verdict.status, VmStatus::FullScore);
        const std::string shown = shownText(verdict);
        const std::size_t free = shown.find("these differences cost no marks here");
        EXPECT_NE(free, std::string::npos) << shown;
        // Searched from that line on, so the difference has to stand under it. If the line is
        // missing, the search starts at npos and fails as well.
        EXPECT_NE(shown.find("log at 8: your kernel answers 8 (errno 0); the reference answers -1 "
                             "(errno EINVAL)",
                             free),
                  std::string::npos)
            << shown;
    }
}

// `text` with each match of `pattern` replaced by what `replace` makes of
// it (the match itself where it gives nothing).
std::string
replacedEach(const std::string& text, const std::regex& pattern,
             const std::function<std::optional<std::string>(const std::smatch&)>& replace) {
    // Copies the text between matches lazily: `copied` is the end of the last part already in
    // `out`. For "a1b2" with digits as the pattern, where 1 becomes X and 2 gives nothing, `out`
    // is "aX", `copied` is 2, and the tail adds "b2".
    std::string out;
    std::size_t copied = 0;
    // The iterator points into `text`, which therefore must not change while it runs; the result
    // is built in a string of its own.
    for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
         match != std::sregex_iterator(); ++match) {
        const std::optional<std::string> replacement = replace(*match);
        if (!replacement) {
            // `copied` stays where it is, so the match goes out unchanged with the next piece or
            // the tail.
            continue;
        }
        out += text.substr(copied, static_cast<std::size_t>(match->position()) - copied) +
               *replacement;
        copied = static_cast<std::size_t>(match->position() + match->length());
    }
    return out + text.substr(copied);
}

// Always sixteen digits, padded with zeros, without a leading 0x, as addresses stand in a
// System.map; callers add the 0x where a console line needs it. The buffer has one more place for
// the closing zero byte.
std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A console as a kernel without kallsyms prints it: each "name+0xoff/0xsize"
// a raw address, in a text laid out from the names' sizes, which `map`
// lists as the kernel's build would.
std::string withRawAddresses(const std::string& console, std::string& map) {
    // The three groups are the name, the offset and the size, the last two in hexadecimal without
    // their 0x.
    static const std::regex named(R"(([A-Za-z_][A-Za-z0-9_.]*)\+0x([0-9a-f]+)/0x([0-9a-f]+))");
    constexpr std::uint64_t kText = 0xffffffff81000000;
    std::map<std::string, std::uint64_t> starts;
    // The first function starts a page after the start of the text, so it does not share an
    // address with _stext.
    std::uint64_t next = kText + 0x1000;
    std::string raw = replacedEach(console, named, [&](const std::smatch& match) {
        // A name keeps the start it got at its first appearance, so two offsets into one function
        // stay as far apart as the console had them.
        const auto [start, added] = starts.try_emplace(match.str(1), next);
        if (added) {
            // Functions are laid end to end. With a first name at +0x31/0x139, its start is
            // 0xffffffff81001000, the address printed is 0xffffffff81001031, and the next function
            // starts at 0xffffffff81001139. That distance is what gives a reader of the map the
            // size back.
            next += std::stoull(match.str(3), nullptr, 16);
        }
        return std::optional<std::string>(
            "0x" + hex16(start->second + std::stoull(match.str(2), nullptr, 16)));
    });
    // Where a process sleeps, the kernel without kallsyms gives the
    // innermost frame of its stack: an address inside the function.
    static const std::regex wchan(R"( wchan ([A-Za-z_][A-Za-z0-9_.]*)(\r?)$)",
                                  std::regex::multiline);
    // Has to run after the first pass, which fills `starts`. A wchan is a bare name with no
    // offset, so the first pattern does not match it.
    raw = replacedEach(raw, wchan, [&](const std::smatch& match) -> std::optional<std::string> {
        const auto start = starts.find(match.str(1));
        // A function seen in no stack has no known size and so no place in the map; its name stays
        // as it is.
        if (start == starts.end()) {
            return std::nullopt;
        }
        // One past the start, so the address lies inside the function. The carriage return, where
        // the line had one, is put back, as the pattern took it in.
        return " wchan 0x" + hex16(start->second + 1) + match.str(2);
    });
    // The format of a System.map line: address, type and name, with T for a global symbol in the
    // text.
    const auto line = [](std::uint64_t address, const std::string& name) {
        return hex16(address) + " T " + name + "\n";
    };
    map = line(kText, "_stext") + line(kText, "startup_64");
    // Written in the order of the names, as std::map keeps its keys, so the addresses need not
    // rise from line to line.
    for (const auto& [name, start] : starts) {
        map += line(start, name);
    }
    // _etext stands where the last function ends and so bounds its size. The init text is a second
    // range, apart from the first, with no function in it.
    map += line(next, "_etext") + line(next + 0x100000, "_sinittext") +
           line(next + 0x110000, "_einittext");
    return raw;
}

// What a run's verdict shows and stores, its folder's path left out.
std::string verdictOutputs(const VmVerdict& verdict, const ScratchDir& dir) {
    // Joins what the terminal shows and what is stored, so one comparison covers both.
    std::string text = vmVerdictText(verdict) + dir.read("verdict.json");
    // The two folders of a comparison have different paths, which would make equal verdicts
    // differ. The search can start over each time, as "RUN" does not contain the path.
    for (std::size_t at = text.find(dir.path().string()); at != std::string::npos;
         at = text.find(dir.path().string())) {
        text.replace(at, dir.path().string().size(), "RUN");
    }
    return text;
}

// The parameter is the name of a recorded run whose console holds named addresses.
class VmRunWithoutKallsyms : public ::testing::TestWithParam<std::string> {};

TEST_P(VmRunWithoutKallsyms, ShowsTheCrashAsAKernelWithKallsymsWould) {
    ScratchDir named;
    copyRecordedRun(GetParam(), named);
    // The verdict on the untouched console is the standard, so nothing about the crash has to be
    // spelled out here.
    const std::string expected =
        verdictOutputs(decideVmVerdict(named.path().string(), kSubmissionIv), named);
    ScratchDir raw;
    copyRecordedRun(GetParam(), raw);
    std::string map;
    const std::string console = withRawAddresses(raw.read("console.log"), map);
    // Makes sure that addresses were replaced at all; with the same console on both sides the
    // comparison would prove nothing.
    ASSERT_NE(console, raw.read("console.log"));
    if (GetParam() == "never-returns") {
        // The hang is told by where the process sleeps, so this run has to cover a raw wchan as
        // well as raw stack addresses.
        ASSERT_NE(console.find(" wchan 0xffffffff81"), std::string::npos);
    }
    raw.write("console.log", console);
    raw.write("System.map", map);
    // The names, offsets and sizes worked out from the map must give the very text that the named
    // console gave.
    EXPECT_EQ(verdictOutputs(decideVmVerdict(raw.path().string(), kSubmissionIv), raw), expected);
    // The names are put in for the verdict only; the console on disk keeps what the kernel
    // printed.
    EXPECT_EQ(raw.read("console.log"), console);
}

// One crash and one hang, since the two take their addresses from different lines of the console.
INSTANTIATE_TEST_SUITE_P(RecordedRuns, VmRunWithoutKallsyms,
                         ::testing::Values("oopses-in-a-call", "never-returns"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(VmRunWithoutKallsyms, NamesTheCrashOfTheConsole) {
    ScratchDir dir;
    copyRecordedRun("oopses-in-a-call", dir);
    std::string map;
    // This call also fills `map`, so it has to come before the map is written.
    dir.write("console.log", withRawAddresses(dir.read("console.log"), map));
    dir.write("System.map", map);
    const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
    // Shows that the name and offset expected below cannot come from the console file itself.
    EXPECT_EQ(dir.read("console.log").find("+0x31/0x139"), std::string::npos);
    const std::string rip = "RIP: 0010:__x64_sys_proc_log_message+0x31/0x139";
    const nlohmann::json written = nlohmann::json::parse(dir.read("verdict.json"));
    // Searched in the dumped JSON, so the line of the list it stands on does not matter; the text
    // has no character that JSON would escape.
    EXPECT_NE(written["shown"].dump().find(rip), std::string::npos);
    EXPECT_NE(written["causes"][0]["evidence"].dump().find(rip), std::string::npos);
    // The frames of the stack that the kernel marks with '?' get their names too, and keep the
    // mark.
    EXPECT_NE(vmVerdictText(verdict).find("? do_syscall_64+0x39/0x46"), std::string::npos);
    // The key holds a note about a map that was not used, so it must be absent here.
    EXPECT_FALSE(written.contains("systemMap"));
}

TEST(VmRunWithoutKallsyms, AMapPastItsBoundIsLeftWithANote) {
    ScratchDir dir;
    copyRecordedRun("oopses-in-a-call", dir);
    std::string map;
    const std::string console = withRawAddresses(dir.read("console.log"), map);
    dir.write("console.log", console);
    dir.write("System.map", map);
    // One byte past 64 MiB. Growing the file fills it with zero bytes, so the good map is still at
    // its start and the size alone is the reason to refuse it.
    std::filesystem::resize_file(dir.path() / "System.map", (64u << 20) + 1);
    const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
    const nlohmann::json written = nlohmann::json::parse(dir.read("verdict.json"));
    // Asserted because get<std::string>() on a missing key is an error.
    ASSERT_TRUE(written.contains("systemMap"));
    EXPECT_NE(written["systemMap"].get<std::string>().find("larger than"), std::string::npos);
    EXPECT_NE(vmVerdictText(verdict).find("(System.map not used ("), std::string::npos);
    // Without the map the addresses stay raw: no name may be guessed for them.
    EXPECT_EQ(vmVerdictText(verdict).find("__x64_sys_proc_log_message+"), std::string::npos);
    expectValidJson(schemaPath("vm-verdict.schema.json"), (dir.path() / "verdict.json").string());
}

TEST(VmConsole, CleaningLeavesNoControlOrEscapeSequence) {
    // Terminal commands go whole, the window title with its text included, and "\r\n" becomes a
    // plain line feed. The four bytes after "ok" come out as two question marks. The first escape
    // is a literal of its own because the c after it would be read as a hexadecimal digit.
    EXPECT_EQ(cleanConsoleText("\x1b"
                               "c\x1b[2J\x1b[?25lboot\r\n\x1b]0;title\x07ok\x01\x7f\xc3\xa9\n"),
              "boot\nok??\n");
    // A sequence cut off by the end of the text is dropped and must not be read past the end.
    EXPECT_EQ(cleanConsoleText("cut\x1b["), "cut");
}

TEST(VmFacts, DifferencesAreToldAsFactsAboutYourKernel) {
    // The kernel's own facts come first and the reference's second. Repeated questions are matched
    // in turn: the first "record" agrees, so only the second is a difference and is counted as
    // "record (2)". Questions that the reference does not have come last.
    const std::vector<FactDifference> differences =
        differingFacts({"log at 8: 8 0", "record: a", "extra: 1"},
                       {"log at 8: -1 EINVAL", "record: a", "record: b"});
    // The elements are read by index below, so a wrong count has to stop the test.
    ASSERT_EQ(differences.size(), 3u);
    EXPECT_EQ(factSentence(differences[0]),
              "log at 8: your kernel answers 8 (errno 0); the reference answers -1 (errno "
              "EINVAL)");
    EXPECT_EQ(factSentence(differences[1]),
              "record (2): your kernel gave no answer; the reference answers b");
    EXPECT_EQ(factSentence(differences[2]),
              "extra: your kernel answers 1; the reference has no such answer");
}

// The reference's own answers, as a kernel would give them, edited.
std::vector<std::string> referenceFacts() {
    // A missing file would give an empty list, with no error at this point.
    std::ifstream in(std::string(PROCLOG_VM_TEST_DIR) + "/kernel-facts.txt");
    std::vector<std::string> facts;
    for (std::string line; std::getline(in, line);) {
        facts.push_back(line);
    }
    return facts;
}

// Removes each line of the question and puts the new answer at the end; an empty answer leaves the
// question out, as when a record never came. The order of the facts changes, so a test must not
// rely on the place of an edited one.
std::vector<std::string> edited(std::vector<std::string> facts,
                                const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [question, answer] : edits) {
        for (auto it = facts.begin(); it != facts.end();) {
            // The ": " after the question keeps "set 5" from matching "set 5 as uid 1000" too.
            if (it->starts_with(question + ": ")) {
                // erase gives the next element, so the iterator moves on only in the other branch.
                it = facts.erase(it);
            } else {
                ++it;
            }
        }
        if (!answer.empty()) {
            facts.push_back(question + ": " + answer);
        }
    }
    return facts;
}

// "QUESTION: DECODED RAW ERRNO" for every set and get fact, by `decode`.
std::vector<std::string> decodedBy(const std::vector<std::string>& facts,
                                   int (*decode)(bool, long)) {
    std::vector<std::string> decoded;
    for (const std::string& fact : facts) {
        // Log and record answers hold no encoded level, so a connector has nothing to say about
        // them.
        if (!fact.starts_with("set ") && !fact.starts_with("get ")) {
            continue;
        }
        // The first ": " ends the question. With otherEncoding, "get at start: 73 0" becomes "get
        // at start: 4 73 0": the level, then the raw word and the errno as they were.
        const std::size_t colon = fact.find(": ");
        std::istringstream words(fact.substr(colon + 2));
        long raw = 0;
        std::string error;
        words >> raw >> error;
        decoded.push_back(fact.substr(0, colon) + ": " +
                          std::to_string(decode(fact.starts_with("set "), raw)) + " " +
                          std::to_string(raw) + " " + error);
    }
    return decoded;
}

// A valid encoding that differs from the reference for a get only. A set answers 0x100 plus the
// level, so 262 is level 6. A get has 9 in its low four bits and the level above them: 73 is 0x49,
// level 4, and 105 is 0x69, level 6. Other words give -1, the sign of no level.
int otherEncoding(bool set, long raw) {
    if (set) {
        return raw >= 0x100 && raw <= 0x107 ? int(raw - 0x100) : -1;
    }
    // The sign is tested first, so that a refusal's -1 is not taken apart into bits.
    return raw >= 0 && (raw & 0xf) == 9 && (raw >> 4) <= 7 ? int(raw >> 4) : -1;
}

// An empty list gives an empty text, which is how a test states that nothing differs.
std::string sentences(const std::vector<FactDifference>& differences) {
    std::string text;
    for (const FactDifference& difference : differences) {
        text += factSentence(difference) + "\n";
    }
    return text;
}

TEST(VmFacts, AnotherValidEncodingDecodedByItsConnectorDiffersInNothing) {
    // Only the get answers are changed, to the levels 4 and 6 that the reference has in its own
    // encoding. The set answers can stay, as both encodings read them alike.
    const std::vector<std::string> yours =
        edited(referenceFacts(), {{"get at start", "73 0"},
                                  {"get after set 6", "105 0"},
                                  {"get as uid 1000", "105 0"},
                                  {"get after uid 1000 tried", "105 0"}});
    // Raw words differ but decoded levels agree, so with the connector's lines at hand no
    // difference may be left.
    EXPECT_EQ(sentences(differingFacts(yours, referenceFacts(), decodedBy(yours, otherEncoding))),
              "");
    // Without its connector the same answers are raw words the reference
    // does not give, and say so.
    const std::string raw = sentences(differingFacts(yours, referenceFacts()));
    EXPECT_NE(raw.find("at start: your kernel answers no level (-1; raw word 73) (raw, not "
                       "decoded by your connector)"),
              std::string::npos)
        << raw;
    // A decoded line whose raw word is not the probe's proves nothing.
    std::vector<std::string> forged = decodedBy(yours, otherEncoding);
    forged[0] = "get at start: 4 516 0";
    EXPECT_NE(sentences(differingFacts(yours, referenceFacts(), forged)).find("raw word 73"),
              std::string::npos);
}

TEST(VmFacts, StepsKeepTheirContextAndConsequencesAreMarked) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> edits;
        // Pieces of the sentences joined into one text, so their order checks the order of the
        // facts as well.
        std::vector<std::string> pieces; // in the order they must appear
    };
    // Each case changes the fewest answers that one fault would change. In the second, 261 is
    // 0x105 and 517 is 0x205, both level 5: the wrong set comes first, and the gets and the
    // missing record after it have to be told as its consequences. In the first the level was
    // right, so the first missing record is the fault and the second one follows from it.
    const std::vector<Case> cases = {
        {"the message at the current level suppressed",
         {{"record of \"msg\\n\" at 6", ""}, {"record of \"a\\nb\\n\" at 6", ""}},
         {"record of \"msg\\n\" at 6: suppressed although your kernel's level was 6 (a message "
          "at or below the current level is kept); the reference writes <6>[T] PROC_INFO",
          "record of \"a\\nb\\n\" at 6: no record either; the reference writes",
          "[follows from \"record of \"msg\\n\" at 6\" above]"}},
        {"a level kept wrongly",
         {{"set 6", "261 0"},
          {"get after set 6", "517 0"},
          {"get as uid 1000", "517 0"},
          {"get after uid 1000 tried", "517 0"},
          {"record of \"msg\\n\" at 6", ""}},
         {"set 6: your kernel set level 5 (raw word 261); the reference set level 6 (raw word 262)",
          "after set 6, your kernel kept level 5 (raw word 517); the reference keeps level 6",
          "record of \"msg\\n\" at 6: suppressed, as your kernel's level was 5",
          "[follows from \"set 6\" above]"}},
        {"an out-of-range level accepted",
         {{"set 8", "256 0"}},
         {"set 8: your kernel set level 0 (raw word 256); the reference refused it (-1; raw -1, "
          "errno EINVAL)"}},
        {"a refusal with the wrong errno",
         {{"set 5 as uid 1000", "-1 EINVAL"}},
         {"set 5 as uid 1000: your kernel refused it with EINVAL (raw -1); the reference "
          "refuses it with EPERM"}},
        {"a message above the level kept",
         {{"record at dropped level 7", "<7>[T] PROC_DEBUG [probe, P]: dropped\\n"}},
         {"record at dropped level 7: your kernel kept <7>[T] PROC_DEBUG [probe, P]: dropped\\n "
          "although its level was 6; the reference suppresses it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> yours = edited(referenceFacts(), c.edits);
        // The kernel here uses the reference's encoding, so contractLevel does the decoding; it
        // takes a question's prefix to tell a set from a get.
        const std::string text = sentences(
            differingFacts(yours, referenceFacts(), decodedBy(yours, [](bool set, long raw) {
                               return contractLevel(set ? "set " : "get ", raw);
                           })));
        std::size_t from = 0;
        for (const std::string& piece : c.pieces) {
            // Starts where the last piece was found, which enforces the order.
            const std::size_t at = text.find(piece, from);
            EXPECT_NE(at, std::string::npos) << piece << "\nin\n" << text;
            // A missing piece leaves the place as it was, so the ones after it are still checked
            // and reported.
            from = at == std::string::npos ? from : at;
        }
    }
}

TEST(VmFacts, AProbeQuestionIsReadIntoItsStepLevelAndCaller) {
    struct Case {
        const char* question;
        ProbeStep step;
        std::optional<int> level;
        bool asUser;
    };
    // Not every number in a question is a level: the 6 in "get after set 6" belongs to an earlier
    // step, 1000 is a user, and "2^32-1" is a word too large for a level. "set -1" keeps its sign,
    // and a record's level comes after the quoted text, which may itself hold a '<'.
    const std::vector<Case> cases = {
        {"get after set 6", ProbeStep::Get, std::nullopt, false},
        {"set -1", ProbeStep::Set, -1, false},
        {"set 5 as uid 1000", ProbeStep::Set, 5, true},
        {"log at 8", ProbeStep::Log, 8, false},
        {"log at 2^32-1 (level word)", ProbeStep::Log, std::nullopt, false},
        {"log bad address at kept level 0", ProbeStep::Log, 0, false},
        {"log at 0 as uid 1000", ProbeStep::Log, 0, true},
        {"record of \"x<y\\n\" at 2", ProbeStep::Record, 2, false},
        {"record at dropped level 7", ProbeStep::RecordAtDroppedLevel, 7, false},
        {"read-clear 2048 of 40 records", ProbeStep::Other, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        const ProbeQuestion asked = probeQuestion(c.question);
        EXPECT_EQ(asked.step, c.step);
        EXPECT_EQ(asked.level, c.level);
        EXPECT_EQ(asked.asUser, c.asUser);
    }
    // A call's two words, and nothing else, is a call's answer.
    EXPECT_EQ(callAnswerOf("-1 ENOSYS")->error, "ENOSYS");
    // A refusal is the -1 with an errno; the answer "7 0" is a level that was taken.
    EXPECT_TRUE(callAnswerOf("-1 EPERM")->refused());
    EXPECT_FALSE(callAnswerOf("7 0")->refused());
    // Text that does not consist of a number and an errno is no call's answer and gives an empty
    // optional, so the checks above may use the arrow only because their input is of that form.
    EXPECT_FALSE(callAnswerOf("line of 973 bytes after its prefix"));
    EXPECT_FALSE(callAnswerOf("<6>[T] PROC_INFO [probe, P]: msg\\n"));
}

TEST(VmCauses, APatchThatDoesNotApplyIsToldByWhatPatchSaid) {
    // What patch prints for a file it cannot find, with PATH in place of the name. Both header
    // lines are there because the evidence quotes the "+++" one.
    const std::string noFile = "|--- PATH\n|+++ PATH\n--------------------------\n"
                               "No file to patch.  Skipping patch.\n1 out of 1 hunk ignored\n";
    const auto logWith = [&](const std::string& path) {
        std::string log = noFile;
        // Starts over from the beginning each time; this ends because the paths given do not
        // contain the word PATH.
        for (std::size_t at = log.find("PATH"); at != std::string::npos; at = log.find("PATH")) {
            log.replace(at, 4, path);
        }
        return log;
    };
    struct Case {
        const char* name;
        std::string patchLog;
        std::string key;
        std::string evidence;
    };
    // The first two logs differ only in the b/ before the path. Without it, the usual stripping of
    // one folder takes off a real one, so the paths are to blame; with it, the path was right and
    // the tree has no such file. In the third the file was found and a hunk did not fit.
    const std::vector<Case> cases = {
        {"paths without a/ and b/", logWith("kernel/proclog.c"), "patch-path-prefix",
         "patch.log: +++ kernel/proclog.c, then: No file to patch.  Skipping patch."},
        {"a file Linux 6.1 lacks", logWith("b/kernel/nothere.c"), "patch-does-not-apply",
         "+++ b/kernel/nothere.c, then: No file to patch.  Skipping patch. (the kernel tree has no "
         "such file)"},
        {"a hunk rejected",
         "1 out of 1 hunk FAILED -- saving rejects to file kernel/Makefile.rej\n",
         "patch-does-not-apply", "rejected in kernel/Makefile.rej:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument holds the lines already shown about rejects, which serve as evidence
        // when the log names no missing file.
        const LikelyCause cause =
            patchDoesNotApplyCause(c.patchLog, {"rejected in kernel/Makefile.rej:"}, "6.1");
        EXPECT_EQ(causeKeyName(cause.key), c.key);
        ASSERT_FALSE(cause.evidence.empty());
        EXPECT_NE(cause.evidence[0].find(c.evidence), std::string::npos) << cause.evidence[0];
    }
}

// ENOSYS from the probe names the table; whether the patch added lines to
// it, as the host read them, says whether to add them or to check them.
TEST(VmCauses, CallsAnsweringEnosysNameTheSystemCallTable) {
    // One fact of each kind of call, a get, a set and a log, so that the evidence can name one for
    // each.
    const std::vector<std::string> yours =
        edited(referenceFacts(),
               {{"get at start", "-1 ENOSYS"}, {"set 6", "-1 ENOSYS"}, {"log at 8", "-1 ENOSYS"}});
    const std::vector<FactDifference> differences = differingFacts(yours, referenceFacts());
    // "none" means that the host found no lines for the calls in the patch, so the advice is to
    // add them.
    const std::optional<LikelyCause> none =
        syscallTableCause(differences, "proclog_candidates=none", 10);
    ASSERT_TRUE(none);
    EXPECT_EQ(causeKeyName(none->key), "syscall-table-missing");
    EXPECT_NE(none->cause.find("every call answers ENOSYS"), std::string::npos) << none->cause;
    EXPECT_NE(none->cause.find("Add the calls to arch/x86/entry/syscalls/syscall_64.tbl"),
              std::string::npos);
    EXPECT_EQ(none->evidence.size(), 4u); // the table, then one fact of each call
    // The same answers, but the patch does name numbers. The advice turns to checking those lines,
    // and the evidence quotes the numbers that the probe used.
    const std::optional<LikelyCause> named =
        syscallTableCause(differences, "proclog_calls=400,401,402", 10);
    ASSERT_TRUE(named);
    EXPECT_NE(named->cause.find("Check the calls' lines in"), std::string::npos);
    EXPECT_EQ(named->evidence[0], "your patch's arch/x86/entry/syscalls/syscall_64.tbl names the "
                                  "calls at 400,401,402, the numbers the probe used");
    // Equal facts hold no ENOSYS difference, so a patch without table lines is not blamed on that
    // ground alone.
    EXPECT_FALSE(syscallTableCause(differingFacts(referenceFacts(), referenceFacts()),
                                   "proclog_candidates=none", 10));
}

} // namespace
} // namespace proclog::testing
