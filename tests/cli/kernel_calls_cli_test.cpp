// `kernel-calls`: the word the VM scripts put on the guest's command line,
// and the student's table read as a hostile file.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures.h"
#include "scratch_dir.h"

namespace proclog {
namespace {

using testing::runTool;
using testing::ScratchDir;

// Runs kernel-calls on a pristine and a patched system call table and checks the word it prints,
// which holds the numbers of the calls added by the patched table. Each case builds its own
// patched.tbl in a fresh folder, next to the same pristine.tbl. A patched table the tool refuses
// still gives a word, proclog_candidates=none, with status 1; a pristine table it cannot open
// gives status 2 and no word.
constexpr const char* kPristine = "334\tcommon\trseq\t\t\tsys_rseq\n";

// The field out is compared with the whole of stdout, err only with a part of stderr.
struct TableFile {
    const char* name;
    std::function<void(const ScratchDir&)> make; // makes dir/patched.tbl
    int status;
    std::string out;
    std::string err;
};

TEST(KernelCallsCommand, PrintsTheWordAndRefusesWhatIsNotARegularFile) {
    const std::vector<TableFile> cases = {
        {"reference",
         [](const ScratchDir& dir) {
             dir.write("patched.tbl", std::string(kPristine) +
                                          "335 common proc_log_message sys_proc_log_message\n"
                                          "336 common set_proc_log_level sys_set_proc_log_level\n"
                                          "337 common get_proc_log_level sys_get_proc_log_level\n");
         },
         0, "proclog_calls=335,336,337\n", ""},
        {"link to a table",
         [](const ScratchDir& dir) {
             // The linked file is a table with an added call, so the case is refused for the link
             // and not for its content.
             dir.write("elsewhere.tbl", std::string(kPristine) + "335 common a sys_a\n");
             std::filesystem::create_symlink(dir.path() / "elsewhere.tbl",
                                             dir.path() / "patched.tbl");
         },
         1, "proclog_candidates=none\n", "is a symbolic link"},
        {"FIFO",
         [](const ScratchDir& dir) {
             // Opening a FIFO for reading normally waits for a writer, and none comes here, so a
             // tool that simply opened it would hang. The assertion leaves only this lambda, not
             // the test.
             ASSERT_EQ(mkfifo((dir.path() / "patched.tbl").c_str(), 0600), 0);
         },
         1, "proclog_candidates=none\n", "not a regular file"},
        {"oversized",
         [](const ScratchDir& dir) { dir.write("patched.tbl", std::string((1u << 20) + 1, '#')); },
         1, "proclog_candidates=none\n", "larger than"},
        {"missing", [](const ScratchDir&) {}, 1, "proclog_candidates=none\n", "cannot open"},
    };
    for (const TableFile& test : cases) {
        SCOPED_TRACE(test.name);
        const ScratchDir dir;
        dir.write("pristine.tbl", kPristine);
        test.make(dir);
        const auto run = runTool({"kernel-calls", (dir.path() / "pristine.tbl").string(),
                                  (dir.path() / "patched.tbl").string()});
        EXPECT_EQ(run.status, test.status);
        EXPECT_EQ(run.out, test.out);
        EXPECT_NE(run.err.find(test.err), std::string::npos) << run.err;
    }
    // Here the pristine table is the missing one: status 2 keeps this apart from the refusals
    // above, which end in 1.
    const ScratchDir dir;
    dir.write("patched.tbl", kPristine);
    const auto noPristine = runTool({"kernel-calls", (dir.path() / "none.tbl").string(),
                                     (dir.path() / "patched.tbl").string()});
    EXPECT_EQ(noPristine.status, 2);
    EXPECT_EQ(noPristine.out, "");
    // Internal: not offered to people.
    EXPECT_EQ(runTool({"--help"}).out.find("kernel-calls"), std::string::npos);
}

} // namespace
} // namespace proclog
