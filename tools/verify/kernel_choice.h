// Which kernel each student's patch is built on: the class's (verify's
// --kernel), or the one a class's kernels.txt names for the student.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace proclog {

inline constexpr std::string_view kDefaultKernel = "6.1";

// The versions the verify scripts build (kernel/versions), in order.
const std::vector<std::string>& kernelVersions();
bool knownKernel(std::string_view version);
std::string kernelVersionsText(); // "6.1, 6.12"

// The file at the top of a class folder that names a student's kernel.
inline constexpr const char* kKernelsFile = "kernels.txt";

// Reads a kernels.txt: a line "VERSION STUDENT" gives that student (named
// as verify names them: the summary's student column) that kernel; blank
// lines and lines starting with '#' say nothing. A line with an unknown
// version or a name no student of `students` has, or a student named
// twice, is an error naming the line: a typo must not quietly re-run a
// student on another kernel.
bool readKernelChoices(const std::string& text, const std::vector<std::string>& students,
                       std::map<std::string, std::string>& choices, std::string& error);

} // namespace proclog
