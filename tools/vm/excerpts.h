// The telling part of what a VM run left behind, for the person who wrote
// the patch: cleaned of control bytes, cut to what explains the failure.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "vm/syscall_table.h"

namespace proclog {

std::vector<std::string> tailOf(const std::vector<std::string>& lines, std::size_t count);

// The lines of a log, cleaned as console text is.
std::vector<std::string> cleanLines(const std::string& text);

// The compiler's and the linker's first errors, each with the lines that
// explain it, paths shortened to the kernel tree; the log's tail when it
// names none.
std::vector<std::string> firstBuildErrors(const std::string& log, const std::string& sourceTree);

// The rejected hunks kept in DIR/rejects, each under its file's name; the
// patch log's tail when there are none (a patch that is not one).
std::vector<std::string> rejectedHunks(const std::filesystem::path& dir,
                                       const std::string& patchLog);

// A "vm: watch:" line of the guest's watchdog ("process 45 state D syscall
// 336 0x7 ... wchan schedule") as a sentence naming the call: the facility's
// by the numbers its patch gave them, the few others the harness makes by
// x86-64's own.
std::string watchSentence(const std::string& line, const FacilityCalls& calls);

} // namespace proclog
