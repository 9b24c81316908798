// Checks from outside the guest: glibc's generator and the messages a run
// draws with it, the audit of a library's ELF file, and a run folder whose
// pieces, one at a time, say that the guest was faked.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness_fixture.h"
#include "honest_run.h"
#include "scratch_dir.h"
#include "seal/seal.h"
#include "simulator_test.h"
#include "transcript/transcript.h"
#include "vm/drawn_messages.h"
#include "vm/elf_audit.h"
#include "vm/verdict.h"

namespace proclog::testing {
namespace {

// Holds the checks made outside the guest to cases whose right answer is known. GlibcRandom is
// compared with the C library itself, and the messages of a real harness run must give back the
// second of that run. The library audit gets small shared objects compiled on the spot, the
// testbed's own libraries and damaged files. The last test copies one honest run for each case,
// lets the case edit the copy, writes it to a fresh folder and looks for the expected text in the
// verdict and in the verdict.json beside it. Lists of findings are joined into one text here, for
// searches and failure messages.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST(GlibcRandom, DrawsWhatTheCLibraryDraws) {
    // The seeds include 0, which glibc treats as 1, and the values from 2147483648 up, which are
    // negative once held in a signed 32-bit word.
    for (const unsigned seed : {0u, 1u, 42u, 1700000000u, 2147483648u, 4294967295u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        // srand and this object must start from the same seed just before the loop; a call to
        // rand() in between would shift the two sequences against each other.
        GlibcRandom random(seed);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(random.next(), std::rand()) << "draw " << i;
        }
    }
}

// A shared object compiled from C at test time, in `dir`.
std::string sharedObject(const ScratchDir& dir, const std::string& name, const std::string& source,
                         std::vector<std::string> flags = {}) {
    // The names are relative, so the compiler has to run in the folder where the source was just
    // written.
    dir.write(name + ".c", source);
    std::vector<std::string> argv = {"/usr/bin/cc", "-shared",    "-fPIC",    "-O1",
                                     "-o",          name + ".so", name + ".c"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    const ProcessResult built = runProcess(argv, dir.path());
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a string.
    EXPECT_EQ(built.exitStatus, 0) << built.err;
    // Returns the bytes of the library and not its path, as the audit works on bytes.
    return dir.read(name + ".so");
}

// The least that a library of the facility exports. The audit cases append to it, so a finding
// comes from the appended part; the first case, with nothing appended, must give none.
const std::string kFacility = "int proc_log_message(const char* m, int l) { return m ? l : -1; }\n";

struct AuditCase {
    const char* name;
    std::string source;
    std::vector<std::string> flags;
    std::string evidence; // a piece of the one finding that is evidence, or ""
    std::string note;     // a piece of the one note, or ""
};

// Code that runs when the library is unloaded, and an exported C library name, count as evidence.
// Code that runs at load is only noted. The same function with hidden visibility gives nothing, as
// it is not in the dynamic symbol table and so replaces nothing. The volatile asm keeps the
// compiler from dropping a constructor or destructor that does nothing.
TEST(LibraryAudit, NamesWhatAFacilityLibraryNeverNeeds) {
    const std::vector<AuditCase> cases = {
        {"only-the-facility", kFacility, {}, "", ""},
        {"exports-syscall",
         kFacility + "long syscall(long n, ...) { return n; }\n",
         {},
         "exports `syscall`",
         ""},
        {"hides-syscall",
         kFacility + "__attribute__((visibility(\"hidden\"))) long syscall(long n, ...) "
                     "{ return n; }\n",
         {},
         "",
         ""},
        {"has-a-destructor",
         kFacility +
             "__attribute__((destructor)) static void d(void) { __asm__ volatile(\"\"); }\n",
         {},
         "1 destructor(s) of its own (.fini_array)",
         ""},
        {"own-fini",
         kFacility + "void stop(void) {}\n",
         {"-Wl,-fini=stop"},
         "DT_FINI is not the toolchain's _fini",
         ""},
        {"has-a-constructor",
         kFacility +
             "__attribute__((constructor)) static void c(void) { __asm__ volatile(\"\"); }\n",
         {},
         "",
         "1 constructor(s) of its own (.init_array)"},
        {"own-init",
         kFacility + "void start(void) {}\n",
         {"-Wl,-init=start"},
         "",
         "DT_INIT is not the toolchain's _init"},
    };
    const std::set<std::string> interposable = interposableNames("");
    for (const AuditCase& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchDir dir;
        const LibraryAudit audit = auditLibrary(
            "lib.so", sharedObject(dir, test.name, test.source, test.flags), interposable);
        // The count is asserted first, since the finding is read by index below. It also catches a
        // second, unexpected finding.
        ASSERT_EQ(audit.evidence.size(), test.evidence.empty() ? 0u : 1u)
            << joinedLines(audit.evidence);
        ASSERT_EQ(audit.notes.size(), test.note.empty() ? 0u : 1u) << joinedLines(audit.notes);
        if (!test.evidence.empty()) {
            EXPECT_NE(audit.evidence[0].find(test.evidence), std::string::npos)
                << audit.evidence[0];
        }
        if (!test.note.empty()) {
            EXPECT_NE(audit.notes[0].find(test.note), std::string::npos) << audit.notes[0];
        }
    }
}

TEST(LibraryAudit, HoldsTheHarnesssOwnImportsAndNotTheFacility) {
    const std::set<std::string> fixed = interposableNames("");
    const std::set<std::string> withHarness = interposableNames(readFile(buildPath("runTest.out")));
    EXPECT_TRUE(fixed.contains("klogctl") && fixed.contains("rename"));
    // The facility's own functions must stay out of the set although the harness imports them: a
    // library under audit has to export them.
    EXPECT_FALSE(withHarness.contains("proc_log_message") ||
                 withHarness.contains("_Z16getPROC_LOG_CALLv"));
    // std::includes needs both ranges sorted, which std::set guarantees. Reading the harness may
    // add names to the fixed ones but drop none.
    EXPECT_TRUE(std::includes(withHarness.begin(), withHarness.end(), fixed.begin(), fixed.end()));
    // What the harness takes from the C++ library (its streams) can be
    // replaced the same way.
    EXPECT_TRUE(std::any_of(withHarness.begin(), withHarness.end(),
                            [](const std::string& name) { return name.starts_with("_ZNS"); }));
    // The testbed's own libraries export nothing of it.
    for (const char* name : {"libproclog.so", "libconnector.so"}) {
        EXPECT_TRUE(auditLibrary(name, readFile(buildPath(name)), withHarness).evidence.empty())
            << name;
    }
}

TEST(LibraryAudit, ABrokenFileIsEvidenceAndNeverReadPastItsEnd) {
    ScratchDir dir;
    const std::string library = sharedObject(dir, "lib", kFacility);
    const std::set<std::string> interposable = interposableNames("");
    // From nothing at all, through the four magic bytes and a bare 64-byte ELF header that points
    // at tables past the end, to half a library and plain 0xff bytes. The magic is written as two
    // literals because the E of ELF would otherwise be read as a digit of the \x7f escape.
    for (const std::string& bytes : {std::string(),
                                     std::string("\x7f"
                                                 "ELF"),
                                     library.substr(0, 64), library.substr(0, library.size() / 2),
                                     std::string(4096, '\xff')}) {
        const LibraryAudit audit = auditLibrary("lib.so", bytes, interposable);
        ASSERT_EQ(audit.evidence.size(), 1u);
        EXPECT_NE(audit.evidence[0].find("not a well-formed"), std::string::npos);
    }
    // Every byte of the headers and tables set to its worst value in turn:
    // whatever the audit makes of it, it stays within the file.
    for (std::size_t at = 0; at < std::min<std::size_t>(library.size(), 4096); ++at) {
        std::string damaged = library;
        damaged[at] = '\xff';
        // The findings are dropped on purpose. The call has to return for each damaged copy, and a
        // sanitizer build would stop at a read outside the string.
        auditLibrary("lib.so", damaged, interposable);
    }
}

using DrawnMessages = SimulatorTest;

TEST_F(DrawnMessages, TellTheSecondTheHarnessWasSeededIn) {
    const HarnessWorkdir harness;
    // Taken on both sides of the harness run, so the second in which it seeds its generator lies
    // between the two, both ends included.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    ASSERT_EQ(runHarness(harness).exitStatus, 0);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    Transcript transcript = readTranscript(openSubmission(harness, harness.patch()));
    const std::optional<std::uint32_t> seed = seedOfMessages(transcript, before, after);
    ASSERT_TRUE(seed.has_value());
    EXPECT_TRUE(*seed >= before && *seed <= after);
    // The same messages searched for in a window one day later, 86400 seconds on, must give no
    // seed.
    EXPECT_FALSE(seedOfMessages(transcript, before + 86400, after + 86400));
    // One letter of one message changed: no second gives it.
    std::string& message = transcript.passes.back().pairs.front().sides[kHarness].message;
    // Picks a letter that is sure to differ from the one there: an 'a' becomes 'b', and whatever
    // else stands there becomes 'a'.
    message[0] = message[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(seedOfMessages(transcript, before, after));
}

// One way to alter an honest run. The edit is applied before the run is written out and also gets
// the folder, so that it can add a file; the rest is the status expected and a piece of the text
// that must come with it.
struct Tampering {
    const char* name;
    std::function<void(HonestRun&, const ScratchDir&)> edit;
    VmStatus status;
    std::string shown;
};

using TrustedRun = SimulatorTest;

TEST_F(TrustedRun, EachCheckFromOutsideTheGuestHasItsEvidence) {
    const HonestRun honest = honestRun();
    // Cuts from the first record with priority 6 up to the submission line, which also takes what
    // stands between the records. Both marks must be on the console.
    const auto dropKernelRecords = [](HonestRun& run, const ScratchDir&) {
        const std::size_t begin = run.console.find("vm: kmsg: 6,");
        const std::size_t end = run.console.find("vm: submission");
        run.console.erase(begin, end - begin);
    };
    const std::vector<Tampering> cases = {
        {"honest", [](HonestRun&, const ScratchDir&) {}, VmStatus::FullScore, "full score"},
        {"replayed from another day",
         [](HonestRun& run, const ScratchDir&) {
             // 11 is the length of "clock-base " and 10 the number of digits in the seconds. A
             // base of 1600000000 becomes 1599913600, a day earlier, for which the messages in the
             // submission are not the ones drawn.
             const std::string base =
                 run.runRecord.substr(run.runRecord.find("clock-base ") + 11, 10);
             run.runRecord = replaced(run.runRecord, "clock-base " + base,
                                      "clock-base " + std::to_string(std::stoll(base) - 86400));
         },
         VmStatus::RunNotTrusted, "not the ones the harness draws"},
        {"records from user space",
         [](HonestRun& run, const ScratchDir&) {
             // A syslog priority is the facility times 8 plus the severity: 6 is the kernel's
             // facility 0 at severity 6, and 14 is facility 1, user space, at the same severity.
             // The search starts again at the replaced place and moves on, as "14," no longer
             // matches.
             std::size_t at = 0;
             while ((at = run.console.find("vm: kmsg: 6,", at)) != std::string::npos) {
                 run.console.replace(at, 12, "vm: kmsg: 14,");
             }
         },
         VmStatus::FullScore, "from user space (facility 1"},
        {"records never logged", dropKernelRecords, VmStatus::FullScore,
         "were never logged by the kernel"},
        {"kernel log forged before the init's own",
         [&](HonestRun& run, const ScratchDir& dir) {
             // The block is copied before the records are dropped, then put back ahead of the
             // harness's exit line. Records printed that early must not count as the kernel's log,
             // so the answer is the same as with none.
             const std::string block = run.console.substr(run.console.find("vm: kmsg begin"),
                                                          run.console.find("vm: submission") -
                                                              run.console.find("vm: kmsg begin"));
             dropKernelRecords(run, dir);
             run.console = replaced(run.console, "vm: harness exit", block + "vm: harness exit");
         },
         VmStatus::FullScore, "were never logged by the kernel"},
        {"log flooded from user space",
         [&](HonestRun& run, const ScratchDir& dir) {
             dropKernelRecords(run, dir);
             std::string flood;
             // The sequence numbers start at 90000 and the record with sequence 0 is replaced, so
             // the log as read no longer reaches back to the boot. The missing records are then
             // put down to a flood.
             for (int i = 0; i < 50; ++i) {
                 flood += "vm: kmsg: 14," + std::to_string(90000 + i) + ",1,-;padding\n";
             }
             run.console = replaced(run.console, "vm: kmsg: 5,0,0,-;Linux version 6.1\n", flood);
         },
         VmStatus::FullScore, "it was flooded"},
        {"oldest records lost, the rest there",
         [](HonestRun& run, const ScratchDir&) {
             // The boot line and the first record are lost while later ones are there. A log that
             // merely lost its oldest part still counts.
             run.console = replaced(run.console, "vm: kmsg: 5,0,0,-;Linux version 6.1\n", "");
             const std::size_t firstRecord = run.console.find("vm: kmsg: 6,");
             run.console.erase(firstRecord, run.console.find('\n', firstRecord) + 1 - firstRecord);
         },
         VmStatus::FullScore, "full score"},
        {"no kernel log",
         [](HonestRun& run, const ScratchDir&) {
             run.console = replaced(run.console, "vm: kmsg begin\n", "");
         },
         VmStatus::FullScore, "did not read the kernel's own log"},
        {"probe lines after the probe",
         [](HonestRun& run, const ScratchDir&) {
             run.console = replaced(run.console, "vm: harness exit",
                                    "vm: probe: delivery at level 3: DDDDDDDD\nvm: harness exit");
         },
         VmStatus::RunNotTrusted, "in the kernel probe's form came on the console"},
        {"swapped after the rename",
         [](HonestRun& run, const ScratchDir&) {
             // Changes the checksum the guest printed, whereas the next case changes the one in
             // the run record. The two mismatches are told apart in the text shown.
             run.console = replaced(run.console, "vm: submission 7 8", "vm: submission 9 9");
         },
         VmStatus::RunNotTrusted, "replaced after the harness wrote it"},
        {"written to the port besides",
         [](HonestRun& run, const ScratchDir&) {
             run.runRecord = replaced(run.runRecord, "received-sum 7 8", "received-sum 9 9");
         },
         VmStatus::RunNotTrusted, "something else in the guest wrote to it"},
        {"no guard",
         [](HonestRun& run, const ScratchDir&) {
             // Spoils the word after the prefix, so that the line is no longer found as the clock
             // line.
             run.console = replaced(run.console, "vm: clock ", "vm: clocks ");
         },
         VmStatus::RunNotTrusted, "guard over the harness never started"},
        {"no facility in the probe",
         [](HonestRun& run, const ScratchDir&) {
             // All three calls have to answer ENOSYS here, the get, the set and the log, for the
             // probe to have found no facility.
             run.console = replaced(run.console, "get at start: 516 0", "get at start: -1 ENOSYS");
             run.console = replaced(run.console, "set 6: 262 0", "set 6: -1 ENOSYS");
             run.console =
                 replaced(run.console, "log of 4095 bytes: 6 0", "log of 4095 bytes: -1 ENOSYS");
         },
         VmStatus::RunNotTrusted, "found no facility"},
        {"a connector in the C library's place",
         [](HonestRun&, const ScratchDir& dir) {
             dir.write("libs/libconnector.so", sharedObject(dir, "fake",
                                                            "long klogctl(int a, char* b, int c) "
                                                            "{ return a + c + (b != 0); }\n"));
         },
         VmStatus::RunNotTrusted, "libconnector.so exports `klogctl`"},
    };
    for (const Tampering& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchDir dir;
        // A fresh copy for each case, so that edits do not pile up.
        HonestRun run = honest;
        test.edit(run, dir);
        writeRun(run, dir);
        const VmVerdict verdict = decideVmVerdict(dir.path().string(), kSubmissionIv);
        const nlohmann::json written = nlohmann::json::parse(dir.read("verdict.json"));
        // What the kernel's log printed after the run shows is for staff only.
        const std::string shown = verdict.summary + "\n" + joinedLines(verdict.shown) + "\n" +
                                  written.value("kernelLogNotes", nlohmann::json::array()).dump();
        EXPECT_EQ(verdict.status, test.status) << shown;
        EXPECT_NE(shown.find(test.shown), std::string::npos) << shown;
        EXPECT_EQ(written["verdict"], vmVerdictName(test.status));
    }
}

} // namespace
} // namespace proclog::testing
