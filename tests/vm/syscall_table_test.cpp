// Which calls a patch's system call table adds, as the probe is told them.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vm/syscall_table.h"

namespace proclog {
namespace {

constexpr const char* kPristine = "# 64-bit system call numbers and entry vectors\n"
                                  "0\tcommon\tread\t\t\tsys_read\n"
                                  "39\tcommon\tgetpid\t\t\tsys_getpid\n"
                                  "334\tcommon\trseq\t\t\tsys_rseq\n"
                                  "\n"
                                  "512\tx32\trt_sigaction\t\tcompat_sys_rt_sigaction\n";

struct TableCase {
    const char* name;
    std::string patched;
    std::string word;
};

std::string pristineWith(const std::string& lines) {
    return kPristine + lines;
}

class ProbeCallsOfTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(ProbeCallsOfTable, NamesTheCallsOrPassesCandidates) {
    const TableCase& test = GetParam();
    const std::vector<SyscallEntry> pristine = parseSyscallTable(kPristine);
    ASSERT_EQ(pristine.size(), 4u);
    EXPECT_EQ(probeCallsWord(addedSyscalls(pristine, parseSyscallTable(test.patched))), test.word);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ProbeCallsOfTable,
    ::testing::Values(
        TableCase{"reference",
                  pristineWith("335\tcommon\tproc_log_message\tsys_proc_log_message\n"
                               "336\tcommon\tset_proc_log_level\tsys_set_proc_log_level\n"
                               "337\tcommon\tget_proc_log_level\tsys_get_proc_log_level\n"),
                  "proclog_calls=335,336,337"},
        TableCase{"other_numbers_and_forms_in_any_order",
                  pristineWith("450 64 get_proc_log_level __x64_sys_get_proc_log_level\n"
                               "448 common my_log proc_log_message # comment\n"
                               "449 common set_proc_log_level\n"),
                  "proclog_calls=448,449,450"},
        TableCase{"other_names",
                  pristineWith("335 common plog sys_plog\n336 common pset sys_pset\n"
                               "337 common pget sys_pget\n"),
                  "proclog_candidates=335,336,337"},
        TableCase{"one_line_to_getpid", pristineWith("337 common get_level sys_getpid\n"),
                  "proclog_candidates=337"},
        TableCase{"two_named_one_not",
                  pristineWith("335 common proc_log_message sys_proc_log_message\n"
                               "336 common set_proc_log_level sys_set_proc_log_level\n"
                               "337 common x sys_x\n"),
                  "proclog_candidates=335,336,337"},
        TableCase{"changed_line",
                  "0\tcommon\tread\t\t\tsys_read\n39\tcommon\tgetpid\t\t\tsys_my_log\n",
                  "proclog_candidates=39"},
        TableCase{"no_line_added", kPristine, "proclog_candidates=none"},
        TableCase{"x32_and_malformed_lines_skipped",
                  pristineWith("548 x32 proc_log_message sys_proc_log_message\n"
                               "abc common x sys_x\n-5 common y sys_y\n336 common\n"),
                  "proclog_candidates=none"},
        TableCase{"at_most_sixteen_candidates",
                  [] {
                      std::string lines;
                      for (int n = 400; n < 420; ++n) {
                          lines += std::to_string(n) + " common c" + std::to_string(n) + "\n";
                      }
                      return pristineWith(lines);
                  }(),
                  "proclog_candidates=400,401,402,403,404,405,406,407,408,409,410,411,412,"
                  "413,414,415"}),
    [](const ::testing::TestParamInfo<TableCase>& param) { return std::string(param.param.name); });

// run.txt's probe-calls word read back: the numbers only when all three are
// named, since candidates are not yet the facility's.
TEST(FacilityCallsOfWord, NamesThreeNumbersOrNone) {
    struct Case {
        const char* word;
        std::optional<long> log, set, get;
    };
    for (const Case& c :
         {Case{"proclog_calls=463,464,465", 463, 464, 465},
          Case{"proclog_calls=335,336,337", 335, 336, 337},
          Case{"proclog_candidates=463,464,465", {}, {}, {}},
          Case{"proclog_candidates=none", {}, {}, {}}, Case{"proclog_calls=463,464", {}, {}, {}},
          Case{"proclog_calls=463,464,465,466", {}, {}, {}},
          Case{"proclog_calls=463,,465", {}, {}, {}},
          Case{"proclog_calls=463,464,465x", {}, {}, {}},
          Case{"proclog_calls=-1,464,465", {}, {}, {}}}) {
        SCOPED_TRACE(c.word);
        const FacilityCalls calls = facilityCallsOfWord(c.word);
        EXPECT_EQ(calls.log, c.log);
        EXPECT_EQ(calls.set, c.set);
        EXPECT_EQ(calls.get, c.get);
    }
}

} // namespace
} // namespace proclog
