// Code addresses named from a System.map as a kernel with kallsyms names
// them: a small map laid out as x86's (text, then data, then init text),
// and the lines of a crash as a kernel without kallsyms prints them.
#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "vm/console.h"
#include "vm/kernel_symbols.h"

namespace proclog::testing {
namespace {

// Deliberately not in address order where the order does not decide.
const std::string kMap = "0000000000000000 A __crc_ignored\n"
                         "ffffffff81000000 T _stext\n"
                         "ffffffff81000000 T _text\n"
                         "ffffffff81000040 W arch_cpu_idle\n"
                         "ffffffff81000040 T default_idle\n"
                         "ffffffff81000080 T __x64_sys_proc_log_message\n"
                         "ffffffff810001c0 T __entry_text_start\n"
                         "ffffffff810001c0 T do_syscall_64\n"
                         "ffffffff810001e0 A absolute_between\n"
                         "ffffffff810001f0 U undefined_between\n"
                         "ffffffff81000206 t __entry_SYSCALL_64_after_hwframe\n"
                         "ffffffff81000206 t entry_SYSCALL_64_after_hwframe\n"
                         "ffffffff810002bb T __softirqentry_text_start\n"
                         "ffffffff810002bb T __do_softirq\n"
                         "ffffffff81000300 T _etext\n"
                         "ffffffff81000300 r after_text_same_address\n"
                         "ffffffff81000400 r rodata_between\n"
                         "ffffffff81100000 D data_symbol\n"
                         "ffffffff81200020 T proclog_init\n"
                         "ffffffff81200000 T _sinittext\n"
                         "ffffffff81200000 T x86_64_start_kernel\n"
                         "ffffffff81200090 t last_init_function\n"
                         "ffffffff812000f0 T _einittext\n";

// One row of the table below: `line` is given to withSymbolNames and must come out as `named`. A
// row whose address must stay raw repeats the same text in both.
struct NamingCase {
    const char* name;
    std::string line;
    std::string named;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NamingCase. Without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const NamingCase& c, std::ostream* out) {
    *out << c.name;
}

class KernelSymbolsNaming : public ::testing::TestWithParam<NamingCase> {};

// The whole line is compared, not only the name, so a case also fails when the text around an
// address changes.
TEST_P(KernelSymbolsNaming, NamesTheAddressAsKallsymsWould) {
    const KernelSymbols symbols = readSystemMap(kMap);
    EXPECT_EQ(withSymbolNames(GetParam().line, symbols), GetParam().named);
}

// An expected name ends in offset/size, where the size reaches to the next higher text address in
// kMap. 0x810000b1 lies 0x31 past __x64_sys_proc_log_message at 0x81000080, and the next symbol is
// at 0x810001c0, so it reads +0x31/0x140. A stack entry holds a return address and is looked up
// one byte earlier: 0x81000080 then belongs to default_idle at 0x81000040, as +0x40/0x40. After
// RIP, or in a plain list, the same address is +0x0 of its own function. A change to an address in
// kMap changes the sizes expected here.
INSTANTIATE_TEST_SUITE_P(
    Lines, KernelSymbolsNaming,
    ::testing::Values(
        NamingCase{"in a function", "[    1.044042] RIP: 0010:0xffffffff810000b1",
                   "[    1.044042] RIP: 0010:__x64_sys_proc_log_message+0x31/0x140"},
        NamingCase{"at a function's first byte", "RIP: 0010:0xffffffff81000080",
                   "RIP: 0010:__x64_sys_proc_log_message+0x0/0x140"},
        NamingCase{"a return address at a first byte names the call before it",
                   "[    1.044042]  ? 0xffffffff81000080",
                   "[    1.044042]  ? default_idle+0x40/0x40"},
        NamingCase{"a reliable return address", "[    1.0]  0xffffffff810001f9",
                   "[    1.0]  do_syscall_64+0x39/0x46"},
        NamingCase{"a /proc/PID/stack line", "process 32 stack [<0>] 0xffffffff81000224",
                   "process 32 stack [<0>] entry_SYSCALL_64_after_hwframe+0x1e/0xb5"},
        NamingCase{"the last text symbol reaches to _etext", "RIP: 0010:0xffffffff810002ff",
                   "RIP: 0010:__do_softirq+0x44/0x45"},
        NamingCase{"_etext itself is past the text", "RIP: 0010:0xffffffff81000300",
                   "RIP: 0010:0xffffffff81000300"},
        NamingCase{"a return address just past the text names the last function",
                   " ? 0xffffffff81000300", " ? __do_softirq+0x45/0x45"},
        NamingCase{"in init text", "RIP: 0010:0xffffffff81200031",
                   "RIP: 0010:proclog_init+0x11/0x70"},
        NamingCase{"the last init symbol reaches to _einittext", "RIP: 0010:0xffffffff812000a0",
                   "RIP: 0010:last_init_function+0x10/0x60"},
        NamingCase{"data and read-only data stay raw",
                   "at 0xffffffff81000400 and 0xffffffff81100008",
                   "at 0xffffffff81000400 and 0xffffffff81100008"},
        NamingCase{"a user address stays raw", "RIP: 0033:0x00007f471f586740",
                   "RIP: 0033:0x00007f471f586740"},
        NamingCase{"of several at one address, the strong before the weak",
                   "RIP: 0010:0xffffffff81000041", "RIP: 0010:default_idle+0x1/0x40"},
        NamingCase{"of several at one address, the function before the linker's marker",
                   "RIP: 0010:0xffffffff810002bc", "RIP: 0010:__do_softirq+0x1/0x45"},
        NamingCase{"of several at one address, the fewer leading underscores",
                   "RIP: 0010:0xffffffff81000206",
                   "RIP: 0010:entry_SYSCALL_64_after_hwframe+0x0/0xb5"},
        NamingCase{"of several at one address, with nothing else to choose by, the first "
                   "listed",
                   "RIP: 0010:0xffffffff81000001", "RIP: 0010:_stext+0x1/0x40"},
        NamingCase{"absolute and undefined symbols between two functions do not cut them",
                   "RIP: 0010:0xffffffff810001f0", "RIP: 0010:do_syscall_64+0x30/0x46"},
        NamingCase{"only a whole raw address: 15 digits, 17 digits, upper case, in a word",
                   "0xffffffff8100008 0xffffffff810000800 0xFFFFFFFF81000080 "
                   "x0xffffffff81000080 0xffffffff81000080_",
                   "0xffffffff8100008 0xffffffff810000800 0xFFFFFFFF81000080 "
                   "x0xffffffff81000080 0xffffffff81000080_"},
        NamingCase{"several in a line", "0xffffffff81000080,0xffffffff81200020",
                   "__x64_sys_proc_log_message+0x0/0x140,proclog_init+0x0/0x70"}),
    [](const ::testing::TestParamInfo<NamingCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in a case's name, and these hold
        // spaces, commas and slashes: "in a function" becomes "in_a_function". Two names that
        // differ only in punctuation would collide, so new rows need distinct words.
        std::string name = param.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// The lines of the map, each with its newline put back, so that the caller can reorder them and
// join them again with nothing in between.
std::vector<std::string> linesOfMap(const std::string& map) {
    std::vector<std::string> lines = linesOf(map);
    for (std::string& line : lines) {
        line += "\n";
    }
    return lines;
}

// Both maps must give the same list of symbols, entry by entry, which holds only if the reader
// sorts by address itself and settles ties by the order of the lines.
TEST(KernelSymbols, AMapInAnyOrderNamesAlike) {
    std::vector<std::string> lines = linesOfMap(kMap);
    // Equal addresses keep their order: the first listed decides a tie.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        // The first 16 characters are the address in lower-case hex of fixed width, so comparing
        // them as text orders them as numbers. The greater-than puts the highest address first.
        return a.substr(0, 16) > b.substr(0, 16);
    });
    std::string reversed;
    for (const std::string& line : lines) {
        reversed += line;
    }
    const KernelSymbols sorted = readSystemMap(kMap);
    const KernelSymbols unsorted = readSystemMap(reversed);
    // This has to stop the test on a mismatch, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(sorted.symbols.size(), unsorted.symbols.size());
    for (std::size_t i = 0; i < sorted.symbols.size(); ++i) {
        EXPECT_EQ(sorted.symbols[i].address, unsorted.symbols[i].address);
        // A symbol's name is asked of the KernelSymbols it came from; the two objects were read
        // from different texts.
        EXPECT_EQ(sorted.nameOf(sorted.symbols[i]), unsorted.nameOf(unsorted.symbols[i]));
    }
}

// Each bad line has an address between _stext and function_after. Had one been accepted, it would
// cut _stext short: with the 512-letter name kept, 0x81000070 would be that name +0x10 instead of
// _stext+0x70/0x80. The good lines at the end show what is still allowed: a tab as separator, a
// carriage return before the newline, and a last line with no newline at all.
TEST(KernelSymbols, MalformedLinesAreSkippedAndTheRestStillNames) {
    const std::string map = "ffffffff81000000 T _stext\n"
                            "ffffffff81000010 T\n"
                            "ffffffff81000020 T two words\n"
                            "ffffffff8100003g T not_hex\n"
                            "1ffffffff81000040 T seventeen_digits\n"
                            "ffffffff81000050 TT long_type\n"
                            "ffffffff81000060 T " +
                            std::string(512, 'n') +
                            "\n"
                            "\n   \n\x01\x02\xff garbage\n"
                            "ffffffff81000080 T\tfunction_after\r\n"
                            "ffffffff81000100 T _etext";
    const KernelSymbols symbols = readSystemMap(map);
    EXPECT_EQ(withSymbolNames("0xffffffff81000070 0xffffffff81000090", symbols),
              "_stext+0x70/0x80 function_after+0x10/0x80");
}

// The address is past a known function, but with no _etext the end of the text is unknown. The
// reader then leaves `text` unset and the line comes back as it was.
TEST(KernelSymbols, WithoutBothEndsOfTheTextNothingIsNamed) {
    const KernelSymbols symbols = readSystemMap("ffffffff81000000 T _stext\n"
                                                "ffffffff81000080 T function\n");
    EXPECT_FALSE(symbols.text);
    EXPECT_EQ(withSymbolNames("RIP: 0010:0xffffffff81000090", symbols),
              "RIP: 0010:0xffffffff81000090");
}

// The name carries a terminal escape sequence, a bell and two bytes outside ASCII. None of them
// may reach the output: what follows "evil" is shown as two question marks, while offset and size
// are still those of the symbol, 0x1 and 0x100 - 0x10 = 0xf0.
TEST(KernelSymbols, ANameIsShownCleanedAsConsoleText) {
    const KernelSymbols symbols = readSystemMap("ffffffff81000000 T _stext\n"
                                                "ffffffff81000010 T evil\x1b[2J\x07\xc3\xa9\n"
                                                "ffffffff81000100 T _etext\n");
    EXPECT_EQ(withSymbolNames("RIP: 0010:0xffffffff81000011", symbols),
              "RIP: 0010:evil??+0x1/0xf0");
}

// Each address is 18 characters and its name 37, so naming one adds 19. All 1000 would add 19000;
// the bound of 1000 leaves room for 52 (988 characters) if the rest stay raw. The second check
// makes sure that naming starts at the front of the line and is not given up altogether.
TEST(KernelSymbols, ALineOfThousandsOfAddressesIsNamedOnlySoFar) {
    const KernelSymbols symbols = readSystemMap(kMap);
    std::string line;
    for (int i = 0; i < 1000; ++i) {
        line += "0xffffffff810000b1 ";
    }
    const std::string named = withSymbolNames(line, symbols);
    EXPECT_LT(named.size(), line.size() + 1000);
    EXPECT_TRUE(named.starts_with("__x64_sys_proc_log_message+0x31/0x140 "));
}

// Three outcomes are kept apart: a map that is absent gives no symbols and no note, a usable one
// gives symbols and no note, and one that is there but cannot be used gives no symbols and a note
// that says why.
TEST(KernelSymbols, ARunFolderMapIsUsedOnlyWhenItCanBe) {
    ScratchDir dir;
    const SystemMap missing = loadSystemMap(dir.path() / "System.map");
    EXPECT_FALSE(missing.symbols);
    EXPECT_EQ(missing.note, "");

    dir.write("System.map", kMap);
    const SystemMap read = loadSystemMap(dir.path() / "System.map");
    ASSERT_TRUE(read.symbols);
    EXPECT_EQ(read.note, "");

    dir.write("System.map", "ffffffff81000080 T function\n");
    const SystemMap noText = loadSystemMap(dir.path() / "System.map");
    EXPECT_FALSE(noText.symbols);
    EXPECT_NE(noText.note.find("names no kernel text"), std::string::npos) << noText.note;

    // A FIFO planted under the name must neither hang nor be read.
    std::filesystem::remove(dir.path() / "System.map");
    // The regular file had to be removed first, since mkfifo fails on a name that exists. Nothing
    // ever opens this FIFO for writing, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(mkfifo((dir.path() / "System.map").c_str(), 0600), 0);
    const SystemMap fifo = loadSystemMap(dir.path() / "System.map");
    EXPECT_FALSE(fifo.symbols);
    EXPECT_NE(fifo.note.find("not a regular file"), std::string::npos) << fifo.note;
}

} // namespace
} // namespace proclog::testing
