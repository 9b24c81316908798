/*
 * Splits the compile-time list PROCLOG_KERNEL_VERSIONS at its commas once, and checks a class's
 * kernels.txt against it. Each line of that text must pass knownKernel with its version and match
 * a name in the caller's list before the pair enters the map. The first bad line ends the reading,
 * so the map is complete only after true: on false it still holds the lines before the bad one.
 */
#include "verify/kernel_choice.h"

#include <algorithm>

#include "text/text_escape.h"

namespace proclog {

const std::vector<std::string>& kernelVersions() {
    static const std::vector<std::string> versions = [] {
        std::vector<std::string> list;
        const std::string_view all = PROCLOG_KERNEL_VERSIONS;
        for (std::size_t start = 0; start < all.size();) {
            // The last version has no comma behind it, so the end of the text stands in. For
            // "6.1,6.12" start goes 0, 4, 9, and 9 is past the size of 8, which ends the loop.
            const std::size_t comma = std::min(all.find(',', start), all.size());
            list.emplace_back(all.substr(start, comma - start));
            start = comma + 1;
        }
        return list;
    }();
    return versions;
}

bool knownKernel(std::string_view version) {
    const std::vector<std::string>& versions = kernelVersions();
    return std::find(versions.begin(), versions.end(), version) != versions.end();
}

std::string kernelVersionsText() {
    std::string text;
    for (const std::string& version : kernelVersions()) {
        text += (text.empty() ? "" : ", ") + version;
    }
    return text;
}

bool readKernelChoices(const std::string& text, const std::vector<std::string>& students,
                       std::map<std::string, std::string>& choices, std::string& error) {
    choices.clear();
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A skipped line still counts, since continue runs the loop's increment, so the number in
        // an error is the one an editor shows.
        if (line.find_first_not_of(" \t") == std::string::npos || line.starts_with("#")) {
            continue;
        }
        const std::string where = std::string(kKernelsFile) + " line " + std::to_string(number);
        // Only the first space separates, so a name may hold spaces: "6.1 Ann Lee" gives "6.1" and
        // "Ann Lee". A second space after the version would become part of the name.
        const std::size_t space = line.find(' ');
        const std::string version = line.substr(0, space);
        const std::string student = space == std::string::npos ? "" : line.substr(space + 1);
        if (!knownKernel(version)) {
            error = where + ": unknown kernel version " + quoted(version.substr(0, 40)) +
                    " (verify builds " + kernelVersionsText() + ")";
            return false;
        }
        if (std::find(students.begin(), students.end(), student) == students.end()) {
            error = where + ": no student " + quoted(student.substr(0, 80)) +
                    " in the class (a line is VERSION and the student's name as verify shows it)";
            return false;
        }
        if (!choices.emplace(student, version).second) {
            error = where + ": " + quoted(student.substr(0, 80)) + " is named twice";
            return false;
        }
    }
    return true;
}

} // namespace proclog
