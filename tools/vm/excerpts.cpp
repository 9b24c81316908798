/*
 * Cuts the output of a VM run down to a few readable lines: a build log, a directory of rejected
 * hunks, or one watchdog line. Logs and reject files pass through cleanLines first, so the
 * patterns and line limits work on cleaned text. When a build log shows no error or no reject file
 * exists, the last kTailLines lines stand in. No result depends on an earlier call.
 */
#include "vm/excerpts.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "base/bounded_file.h"
#include "vm/console.h"

namespace proclog {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxErrors = 3;
// Lines shown after an error line, which bounds a build excerpt at 3 * (1 + 6) = 21 lines.
constexpr std::size_t kLinesPerError = 6;
constexpr std::size_t kMaxRejectLines = 60;
constexpr std::size_t kTailLines = 20;
constexpr std::size_t kMaxRejectBytes = 16u << 20;

// An argument word of /proc/PID/syscall ("0x7"); -1 when it is none.
long argumentWord(const std::string& word) {
    try {
        // Base 16 accepts the word with or without 0x; a word without digits and one too large
        // both throw and end as -1.
        return static_cast<long>(std::stoul(word, nullptr, 16));
    } catch (const std::exception&) {
        return -1;
    }
}

const char* syscallName(long number, const FacilityCalls& calls) {
    // The facility's numbers are tried before the fixed ones, so they win if the two ever
    // coincide.
    if (number == calls.log) {
        return "proc_log_message(text, level)";
    }
    if (number == calls.set) {
        return "set_proc_log_level(level)";
    }
    if (number == calls.get) {
        return "get_proc_log_level()";
    }
    switch (number) {
    case 61:
        return "wait4 (waiting for its child)";
    case 103:
        return "syslog (reading the kernel log)";
    case 0:
        return "read";
    case 1:
        return "write";
    default:
        return nullptr;
    }
}

std::string readRejects(const fs::path& file) {
    std::string content;
    std::string ignored;
    readBoundedFile(file.string(), kMaxRejectBytes, content, ignored);
    return content;
}

} // namespace

std::vector<std::string> tailOf(const std::vector<std::string>& lines, std::size_t count) {
    // Comparing first keeps the unsigned subtraction from wrapping: 25 lines with a count of 20
    // start at 5, 12 lines start at 0.
    const std::size_t from = lines.size() > count ? lines.size() - count : 0;
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
}

std::vector<std::string> cleanLines(const std::string& text) {
    return linesOf(cleanConsoleText(text));
}

std::vector<std::string> firstBuildErrors(const std::string& log, const std::string& sourceTree) {
    static const std::regex error(
        R"(^(.+):([0-9]+):([0-9]+:)? (fatal )?error: |undefined reference to )");
    // Marks where an error's explanation ends: at the next located message of whatever kind, or at
    // a line from make.
    static const std::regex diagnostic(R"(^(.+):([0-9]+):([0-9]+:)? |^make(\[[0-9]+\])?: )");
    std::vector<std::string> lines = cleanLines(log);
    // An empty tree would make the prefix "/" and strip the slashes out of all paths.
    if (!sourceTree.empty()) {
        const std::string prefix = sourceTree + "/";
        for (std::string& line : lines) {
            // Searching again after each erase handles a line with several paths; it ends because
            // each round shortens the line.
            for (std::size_t at = line.find(prefix); at != std::string::npos;
                 at = line.find(prefix)) {
                line.erase(at, prefix.size());
            }
        }
    }
    std::vector<std::string> shown;
    std::size_t errors = 0;
    for (std::size_t i = 0; i < lines.size() && errors < kMaxErrors; ++i) {
        if (!std::regex_search(lines[i], error)) {
            continue;
        }
        ++errors;
        shown.push_back(lines[i]);
        for (std::size_t j = i + 1; j < lines.size() && j <= i + kLinesPerError &&
                                    !std::regex_search(lines[j], diagnostic);
             ++j) {
            shown.push_back(lines[j]);
        }
    }
    return shown.empty() ? tailOf(lines, kTailLines) : shown;
}

std::vector<std::string> rejectedHunks(const fs::path& dir, const std::string& patchLog) {
    std::vector<std::string> shown;
    const fs::path rejects = dir / "rejects";
    std::vector<fs::path> files;
    std::error_code ignored;
    // With an error_code a missing directory reads as false instead of throwing, and the patch
    // log's tail is used.
    if (fs::is_directory(rejects, ignored)) {
        for (const auto& entry : fs::recursive_directory_iterator(rejects, ignored)) {
            if (entry.is_regular_file(ignored)) {
                files.push_back(entry.path());
            }
        }
    }
    // Directory iteration has no fixed order; sorting keeps the excerpt the same from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        shown.push_back("rejected in " + fs::relative(file, rejects).string() + ":");
        for (const std::string& line : cleanLines(readRejects(file))) {
            // File headings count toward the limit too, and the closing note comes on top of it.
            if (shown.size() >= kMaxRejectLines) {
                shown.push_back("... (the rest in " + file.string() + ")");
                return shown;
            }
            shown.push_back("  " + line);
        }
    }
    if (files.empty()) {
        shown = tailOf(cleanLines(patchLog), kTailLines);
    }
    return shown;
}

std::string watchSentence(const std::string& line, const FacilityCalls& calls) {
    std::istringstream in(line);
    std::string role, pid, stateWord, state, syscallWord, number;
    in >> role >> pid >> stateWord >> state >> syscallWord >> number;
    if (stateWord != "state" || syscallWord != "syscall") {
        return line;
    }
    std::vector<std::string> rest;
    for (std::string word; in >> word;) {
        rest.push_back(word);
    }
    std::string wchan;
    // Stopping one short of the end keeps rest[i + 1] valid when "wchan" is the last word.
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
        if (rest[i] == "wchan") {
            wchan = rest[i + 1];
        }
    }
    const std::string who = (role == "child" ? "its child " : "the process ") + pid;
    std::string sentence = who + " (state " + state + ")";
    if (number == "running") {
        sentence += " was running in user space";
    } else {
        // Stays -2 when the word is no number, which matches no case in syscallName's switch.
        long value = -2;
        try {
            value = std::stol(number);
        } catch (const std::exception&) {
        }
        const char* name = syscallName(value, calls);
        sentence += " was in system call " + number + (name ? std::string(" ") + name : "");
        // The level is the first argument of the set call but the second of the log call. If
        // calls.set is 336, "336 0x7" gives "with level 7".
        if (!rest.empty() && rest[0] != "wchan") {
            if (value == calls.set) {
                sentence += " with level " + std::to_string(argumentWord(rest[0]));
            } else if (value == calls.log && rest.size() > 1) {
                sentence += " at level " + std::to_string(argumentWord(rest[1]));
            }
        }
    }
    if (!wchan.empty() && wchan != "0") {
        sentence += ", sleeping in " + wchan;
    }
    return sentence;
}

} // namespace proclog
