/*
 * Reads system call tables, works out what a patched one adds, and carries the result as a single
 * kernel command-line word. parseSyscallTable turns a table's text into entries, addedSyscalls
 * takes the difference of two such lists, and facilityCallsOf looks there for the facility's three
 * calls. probeCallsWord writes their numbers when it finds all three and a list of candidates when
 * it does not. facilityCallsOfWord reads back the first of these forms.
 */
#include "vm/syscall_table.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace proclog {

namespace {

bool is64Bit(const SyscallEntry& entry) {
    return entry.abi == "64" || entry.abi == "common";
}

// "__x64_sys_proc_log_message", "sys_proc_log_message" -> "proc_log_message".
std::string_view bareName(std::string_view name) {
    // The order of the prefixes matters: "__x64_" must go first to bring "sys_" to the front, so
    // one pass strips both from "__x64_sys_proc_log_message".
    for (const std::string_view prefix : {"__x64_", "sys_"}) {
        if (name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
        }
    }
    return name;
}

bool names(const SyscallEntry& entry, std::string_view call) {
    return bareName(entry.name) == call || bareName(entry.entryPoint) == call;
}

std::optional<long> numberOf(const std::vector<SyscallEntry>& added, std::string_view call) {
    // When several entries match, the first in table order gives the number.
    const auto found = std::find_if(added.begin(), added.end(),
                                    [call](const SyscallEntry& e) { return names(e, call); });
    return found == added.end() ? std::nullopt : std::optional<long>(found->number);
}

} // namespace

std::vector<SyscallEntry> parseSyscallTable(std::string_view text) {
    std::vector<SyscallEntry> entries;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string number;
        SyscallEntry entry;
        if (!(words >> number >> entry.abi >> entry.name)) {
            continue;
        }
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), entry.number);
        // The whole first word must be a number from 0 up: "12x" stops short of the word's end,
        // and from_chars reads "-1", so the sign needs its own test.
        if (error != std::errc() || end != number.data() + number.size() || entry.number < 0) {
            continue;
        }
        // A line of three words is still an entry; its entry point stays empty.
        words >> entry.entryPoint;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<SyscallEntry> addedSyscalls(const std::vector<SyscallEntry>& pristine,
                                        const std::vector<SyscallEntry>& patched) {
    std::vector<SyscallEntry> added;
    for (const SyscallEntry& entry : patched) {
        // Equality covers the four fields, so an old number given a new entry point counts as
        // added too.
        if (is64Bit(entry) &&
            std::find(pristine.begin(), pristine.end(), entry) == pristine.end()) {
            added.push_back(entry);
        }
    }
    return added;
}

FacilityCalls facilityCallsOf(const std::vector<SyscallEntry>& added) {
    return {numberOf(added, "proc_log_message"), numberOf(added, "set_proc_log_level"),
            numberOf(added, "get_proc_log_level")};
}

std::string probeCallsWord(const std::vector<SyscallEntry>& added) {
    const FacilityCalls calls = facilityCallsOf(added);
    if (calls.log && calls.set && calls.get) {
        return "proclog_calls=" + std::to_string(*calls.log) + "," + std::to_string(*calls.set) +
               "," + std::to_string(*calls.get);
    }
    std::vector<long> numbers;
    for (const SyscallEntry& entry : added) {
        // Entries may share a number, which is passed once, and numbers past kMaxCandidates are
        // dropped.
        if (std::find(numbers.begin(), numbers.end(), entry.number) == numbers.end() &&
            numbers.size() < kMaxCandidates) {
            numbers.push_back(entry.number);
        }
    }
    std::string word = "proclog_candidates=";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        word += (i > 0 ? "," : "") + std::to_string(numbers[i]);
    }
    return numbers.empty() ? word + "none" : word;
}

FacilityCalls facilityCallsOfWord(std::string_view word) {
    constexpr std::string_view kNamed = "proclog_calls=";
    if (!word.starts_with(kNamed)) {
        return {};
    }
    word.remove_prefix(kNamed.size());
    long numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const char* const end = word.data() + word.size();
        const auto [at, error] = std::from_chars(word.data(), end, numbers[i]);
        // A comma must follow the first two numbers and the word must end after the third: "1,2"
        // fails at its second number and "1,2,3," at its third.
        if (error != std::errc{} || at == word.data() || numbers[i] < 0 ||
            (i < 2 ? at == end || *at != ',' : at != end)) {
            return {};
        }
        word.remove_prefix(static_cast<std::size_t>(at - word.data()) + (i < 2 ? 1 : 0));
    }
    return {numbers[0], numbers[1], numbers[2]};
}

} // namespace proclog
