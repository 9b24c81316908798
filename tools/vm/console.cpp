/*
 * Reads the two texts a VM run leaves, the run record and the guest's console, into structures.
 * readConsole strips escapes and control bytes, splits the text into lines, parts kernel lines
 * from firmware output, then walks them once in order. Lines starting "vm: " move a stage name
 * along, from "boot" through "init" and the named stages to "after-harness", and that name decides
 * where a crash is placed and which probe and decode lines count. The probe's lines are only
 * counted in the walk; probeLinesOf sorts them afterwards from the same list.
 */
#include "vm/console.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace proclog {

namespace {

constexpr std::size_t kMaxCrashLines = 45;
constexpr char kEscape = '\x1b';

// Where the kernel starts telling of a panic or an oops.
constexpr std::array<std::string_view, 7> kCrashMarks = {
    "Kernel panic - not syncing", "kernel BUG at",   "BUG: ",         "Oops:",
    "general protection fault",   "invalid opcode:", "stack segment:"};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isKernelTimestamp(std::string_view text) {
    if (!startsWith(text, "[")) {
        return false;
    }
    std::size_t i = 1;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    if (i == digits || i >= text.size() || text[i] != '.') {
        return false;
    }
    const std::size_t fraction = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    // At least one digit is needed on each side of the point, then "] ": "[    0.48] Kernel"
    // passes, while "[ok] " and "[12] " do not.
    return i > fraction && text.substr(i, 2) == "] ";
}

// The firmware leaves its last line open, so the kernel's first line may
// follow it on the same line ("Booting from ROM...[    0.48] Kernel panic").
std::vector<std::string> kernelLinesApart(std::vector<std::string> lines) {
    std::vector<std::string> apart;
    apart.reserve(lines.size());
    for (std::string& line : lines) {
        // The search starts at 1, so a line that already begins with its timestamp is not split
        // into an empty piece and itself.
        std::size_t at = line.find('[', 1);
        while (at != std::string::npos && !isKernelTimestamp(std::string_view(line).substr(at))) {
            at = line.find('[', at + 1);
        }
        // The guest's own "vm: " lines stay whole, since the text they carry may hold a timestamp.
        // Other lines are split once, at the first timestamp found.
        if (at != std::string::npos && !startsWith(line, "vm: ")) {
            apart.push_back(line.substr(0, at));
            apart.push_back(line.substr(at));
        } else {
            apart.push_back(std::move(line));
        }
    }
    return apart;
}

bool marksCrash(std::string_view line) {
    const std::string_view text = withoutTimestamp(line);
    for (const std::string_view mark : kCrashMarks) {
        // A mark counts only at the start of the text, so a "vm: harness: " line that quotes
        // "Oops:" is no crash. This is also why kernel lines must be parted from firmware output
        // first.
        if (startsWith(text, mark)) {
            return true;
        }
    }
    return false;
}

std::string joined(const std::vector<std::string>& words, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i) {
        text += (i > from ? " " : "") + words[i];
    }
    return text;
}

// Skips the escape sequence that starts at `at` (an ESC); returns the index
// after it.
std::size_t afterEscape(std::string_view raw, std::size_t at) {
    // For a sequence cut short by the end of the text, the result can be one past raw.size().
    // Callers must compare it before using it as an index.
    std::size_t i = at + 1;
    if (i >= raw.size()) {
        return i;
    }
    if (raw[i] == '[') { // CSI: parameters, then one final byte
        ++i;
        // For ESC [ 3 1 m the digits are passed over and "m", within 0x40 to 0x7e, ends the
        // sequence, five bytes in all.
        while (i < raw.size() && (raw[i] < 0x40 || raw[i] > 0x7e)) {
            ++i;
        }
        return i + 1;
    }
    if (raw[i] == ']') { // OSC: up to BEL or ESC backslash
        while (++i < raw.size()) {
            if (raw[i] == '\a') {
                return i + 1;
            }
            if (raw[i] == kEscape && i + 1 < raw.size() && raw[i + 1] == '\\') {
                return i + 2;
            }
        }
        return i;
    }
    if (raw[i] == '(' || raw[i] == ')') { // character set: one more byte
        return i + 2;
    }
    return i + 1;
}

} // namespace

std::string_view withoutTimestamp(std::string_view line) {
    if (startsWith(line, "[")) {
        const std::size_t close = line.find("] ");
        // The bracket must close within the first 16 characters: in "[    0.480000] " it is at 13.
        // What stands inside is not checked, so another short bracketed prefix is taken off too.
        if (close != std::string_view::npos && close < 16) {
            return line.substr(close + 2);
        }
    }
    return line;
}

// The last record of that name wins. The pointer leads into `stages` and does not survive a change
// to that vector; it is null when no record has the name.
const StageRecord* RunRecord::stage(std::string_view name) const {
    const StageRecord* found = nullptr;
    for (const StageRecord& record : stages) {
        if (record.name == name) {
            found = &record;
        }
    }
    return found;
}

FacilityCalls RunRecord::calls() const {
    // A record without a probe-calls word falls back to these fixed numbers.
    return probeCalls.empty() ? FacilityCalls{335, 336, 337} : facilityCallsOfWord(probeCalls);
}

RunRecord parseRunRecord(std::string_view text) {
    RunRecord record;
    for (const std::string& line : linesOf(text)) {
        const std::vector<std::string> words = wordsOf(line);
        if (words.empty()) {
            continue;
        }
        const std::string& key = words[0];
        // The form is "stage", a name, a word, the seconds and then any further words, which are
        // kept as a list. Lines with an unknown key or too few words are passed over. Only stage
        // and machinery lines add up; for the other keys a later line replaces an earlier one.
        if (key == "stage" && words.size() >= 4) {
            StageRecord stage{words[1], words[2], 0, {words.begin() + 4, words.end()}};
            try {
                stage.seconds = std::stod(words[3]);
            } catch (const std::exception&) {
                stage.seconds = 0;
            }
            record.stages.push_back(stage);
        } else if (key == "machinery") {
            record.machinery.push_back(joined(words, 1));
        } else if (key == "image-sum") {
            record.imageSum = joined(words, 1);
        } else if (key == "received-sum") {
            record.receivedSum = joined(words, 1);
        } else if (key == "source-tree") {
            record.sourceTree = joined(words, 1);
        } else if (key == "isolation" && words.size() == 2) {
            record.isolation = words[1];
        } else if (key == "harness") {
            record.harness = joined(words, 1);
        } else if (key == "probe-calls" && words.size() == 2) {
            record.probeCalls = words[1];
        } else if (key == "clock-base" && words.size() == 2) {
            record.clockBase = words[1];
        } else if (key == "kernel" && words.size() == 2) {
            record.kernel = words[1];
        } else if (key == "kernel-config" && words.size() == 2) {
            record.kernelConfig = words[1];
        }
    }
    return record;
}

std::string cleanConsoleText(std::string_view raw) {
    std::string clean;
    clean.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        if (byte == static_cast<unsigned char>(kEscape)) {
            i = afterEscape(raw, i);
            continue;
        }
        if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7f)) {
            clean.push_back(static_cast<char>(byte));
        } else if (byte >= 0x80) {
            clean.push_back('?');
        }
        ++i;
    }
    return clean;
}

std::vector<std::string> wordsOf(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    // A final line feed adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
    // "a", "" and "b".
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

Console readConsole(std::string_view raw) {
    Console console;
    console.lines = kernelLinesApart(linesOf(cleanConsoleText(raw)));
    std::string stage = "boot";
    std::size_t probeLines = 0;
    for (std::size_t i = 0; i < console.lines.size(); ++i) {
        const std::string& line = console.lines[i];
        // Only the first crash is copied, from its mark up to the "---[ end " line, or 45 lines if
        // that comes first. The walk then goes on from the next line, so "vm: " lines inside the
        // excerpt are still read.
        if (console.crash.empty() && marksCrash(line)) {
            console.crashStage = stage;
            // probeLines grows only in the probe stage, so a crash in init records 0. For other
            // stages the field stays unset.
            if (stage == "init" || stage == "probe") {
                console.probeFactsBeforeCrash = probeLines;
            }
            for (std::size_t j = i;
                 j < console.lines.size() && console.crash.size() < kMaxCrashLines; ++j) {
                console.crash.push_back(console.lines[j]);
                if (withoutTimestamp(console.lines[j]).find("---[ end ") !=
                    std::string_view::npos) {
                    break;
                }
            }
        }
        // Tested apart from the excerpt, so an oops that turns into a panic later still counts as
        // a panic.
        if (withoutTimestamp(line).find("Kernel panic - not syncing") != std::string_view::npos) {
            console.panicked = true;
        }
        if (!startsWith(line, "vm: ")) {
            continue;
        }
        const std::string_view said = std::string_view(line).substr(4);
        const std::vector<std::string> words = wordsOf(said);
        if (words.empty()) {
            continue;
        }
        if (startsWith(said, "kmsg: ")) {
            // Records before "kmsg begin" are dropped, and a second "kmsg begin" starts the list
            // afresh.
            if (console.kernelRecords) {
                console.kernelRecords->emplace_back(said.substr(6));
            }
        } else if (said == "kmsg begin") {
            console.kernelRecords.emplace();
        } else if (startsWith(said, "guard: ")) {
            console.guardNotes.emplace_back(said.substr(7));
        } else if (words[0] == "clock" && words.size() == 2 && !console.guardClock) {
            console.guardClock = words[1];
        } else if (words[0] == "taken" && words.size() == 3 && !console.takenSum) {
            console.takenSum = words[1] + " " + words[2];
        } else if (startsWith(said, "probe: ")) {
            probeLines += stage == "probe" ? 1u : 0u;
            continue; // sorted below by when they came
        } else if (startsWith(said, "decoded: ")) {
            // Only the decode step's own lines, between the probe and the harness.
            if (stage == "probe" && !console.decodeExit) {
                console.decodedFacts.emplace_back(said.substr(9));
            }
        } else if (words[0] == "decode" && words.size() == 3 && words[1] == "exit") {
            console.decodeExit = words[2];
        } else if (startsWith(said, "harness: ")) {
            console.harnessOutput.emplace_back(said.substr(9));
        } else if (startsWith(said, "watch: ")) {
            // Watch lines belong to the timeout announced before them; without one they are
            // dropped.
            if (console.timeout) {
                console.timeout->watch.emplace_back(said.substr(7));
            }
        } else if (words[0] == "init") {
            console.initStarted = true;
            stage = "init";
        } else if (words[0] == "kbuild") {
            console.kbuild = said.size() > 7 ? std::string(said.substr(7)) : "";
        } else if (words[0] == "stage" && words.size() >= 2) {
            stage = words[1];
        } else if (words[0] == "timeout" && words.size() >= 3 && !console.timeout) {
            console.timeout = GuestTimeout{words[1], words[2], {}};
        } else if (words[0] == "harness" && words.size() >= 3 && words[1] == "exit") {
            console.harnessExit = words[2];
            stage = "after-harness";
        } else if (words[0] == "submission" && words.size() == 3) {
            console.submissionSum = words[1] + " " + words[2];
        } else if (words[0] == "done") {
            console.done = true;
        }
    }
    ProbeLines probe = probeLinesOf(console.lines);
    console.probeFacts = std::move(probe.facts);
    if (console.probeFactsBeforeCrash) {
        // The measurement's lines come after every fact.
        console.probeFactsBeforeCrash =
            std::min(*console.probeFactsBeforeCrash, console.probeFacts.size());
    }
    console.probeBlock = std::move(probe.measurement);
    if (!console.probeBlock.empty() || !probe.forged.empty()) {
        console.measurement = readMeasurement(console.lines);
    }
    return console;
}

} // namespace proclog
