// Which system calls a patch gave the kernel: its x86-64 system call table
// (arch/x86/entry/syscalls/syscall_64.tbl) set against its version's own. The
// host reads it from the tree the kernel was built in and tells the guest's
// probe the numbers on the kernel command line, so that the probe calls
// what the patch added, whatever numbers the student chose.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace proclog {

// A table line: "NUMBER ABI NAME [ENTRY_POINT [COMPAT_ENTRY_POINT]]".
struct SyscallEntry {
    long number = 0;
    std::string abi;
    std::string name;
    std::string entryPoint;
    bool operator==(const SyscallEntry&) const = default;
};

// The table's entries; comments, blank lines and lines that are not an entry
// are skipped.
std::vector<SyscallEntry> parseSyscallTable(std::string_view text);

// The 64-bit ("64" or "common") entries of `patched` that `pristine` does
// not have as they are: added or changed, in table order.
std::vector<SyscallEntry> addedSyscalls(const std::vector<SyscallEntry>& pristine,
                                        const std::vector<SyscallEntry>& patched);

// The facility's three calls, each found by its name or entry point
// (sys_proc_log_message and the like, with or without __x64_ and sys_).
struct FacilityCalls {
    std::optional<long> log, set, get;
};
FacilityCalls facilityCallsOf(const std::vector<SyscallEntry>& added);

// The most numbers passed as candidates; a table adding more is hostile.
inline constexpr std::size_t kMaxCandidates = 16;
// A table larger than this is not Linux's (6.1's and 6.12's are about 16 KiB).
inline constexpr std::size_t kMaxTableBytes = 1u << 20;

// The kernel command-line word for the probe: "proclog_calls=LOG,SET,GET"
// when the table names all three, else "proclog_candidates=N,N,..." with
// every added number (at most kMaxCandidates), or "proclog_candidates=none".
std::string probeCallsWord(const std::vector<SyscallEntry>& added);

// The calls such a word names: all three from "proclog_calls=LOG,SET,GET",
// none from any other word.
FacilityCalls facilityCallsOfWord(std::string_view word);

} // namespace proclog
