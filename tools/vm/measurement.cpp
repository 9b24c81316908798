/*
 * Separates a probe's lines from the rest of a console log and parses its measurement block into a
 * KernelMeasurement. probeLinesOf walks the log once, moving forward through phases that decide
 * whether a probe line is a fact, part of the block or forged. readMeasurement then sends each
 * block line to a reader chosen by the text before its first ": ", and skips lines of a form it
 * doesn't know. factsOfProbeOutput makes the same cut between facts and block for output without
 * the console prefix.
 */
#include "vm/measurement.h"
#include "vm/console.h"

#include <charconv>

namespace proclog {

namespace {

constexpr std::string_view kProbePrefix = "vm: probe: ";
// The colon matters: a "calls from: " line does not open the block.
constexpr std::string_view kBlockStart = "calls: ";
constexpr std::string_view kBlockEnd = "measurement end";

// Lines of the init that may come between the probe's own while it runs.
bool isWatchdogLine(std::string_view line) {
    return line.starts_with("vm: timeout ") || line.starts_with("vm: watch: ");
}

// The whole word must be a number: "-1" is read, while "none", "7)" and an empty word give
// nothing.
std::optional<long> numberOf(std::string_view word) {
    long value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// The pattern's letters, in the order of Delivery.
constexpr std::string_view kDeliveryLetters = "DS?";

// A letter's position is its Delivery value, so 'S' becomes value 1. A wrong length or one unknown
// letter rejects the whole pattern.
std::optional<DeliveryPattern> patternOf(std::string_view text) {
    if (text.size() != kMeasuredLevels) {
        return std::nullopt;
    }
    DeliveryPattern pattern{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t letter = kDeliveryLetters.find(text[i]);
        if (letter == std::string_view::npos) {
            return std::nullopt;
        }
        pattern[i] = static_cast<Delivery>(letter);
    }
    return pattern;
}

// "log N set N get N"; "none" leaves a call absent.
void readCalls(const std::vector<std::string>& words, KernelMeasurement& m) {
    // The line's own label, "calls:", is words[0], which makes seven words with the three pairs.
    if (words.size() != 7 || words[1] != "log" || words[3] != "set" || words[5] != "get") {
        return;
    }
    m.logCall = numberOf(words[2]);
    m.setCall = numberOf(words[4]);
    m.getCall = numberOf(words[6]);
}

void readExists(const std::vector<std::string>& words, KernelMeasurement& m) {
    if (words.size() != 7 || words[1] != "log" || words[3] != "set" || words[5] != "get") {
        return;
    }
    // Any answer other than "yes" counts as no.
    m.logExists = words[2] == "yes";
    m.setExists = words[4] == "yes";
    m.getExists = words[6] == "yes";
}

// "delivery at level C" or "delivery after set L[ as uid 1000] (level was B)".
void readDelivery(std::string_view what, const std::optional<DeliveryPattern>& pattern,
                  KernelMeasurement& m) {
    const std::vector<std::string> words = wordsOf(what);
    if (words.size() == 4 && words[1] == "at" && words[2] == "level") {
        const std::optional<long> level = numberOf(words[3]);
        if (level && *level >= 0 && *level < kMeasuredLevels) {
            std::optional<DeliveryPattern>& at = m.deliveryAt[static_cast<std::size_t>(*level)];
            // The first readable pattern for a level stands; a later line for the same level
            // cannot replace it.
            at = at ? at : pattern;
        }
        return;
    }
    // "delivery after set 7 as uid 1000 (level was 4)" splits into 10 words, and the form without
    // the user into 7. The checks on the closing words therefore count from the back.
    const bool asUser =
        words.size() == 10 && words[4] == "as" && words[5] == "uid" && words[6] == "1000";
    if ((words.size() != 7 && !asUser) || words[1] != "after" || words[2] != "set" ||
        words[words.size() - 3] != "(level" || words[words.size() - 2] != "was" ||
        !words.back().ends_with(")")) {
        return;
    }
    const std::string& last = words.back();
    // The last word still carries its bracket, so "4)" is cut to "4" before it is read.
    const std::optional<long> before = numberOf(std::string_view(last).substr(0, last.size() - 1));
    const std::optional<long> level = numberOf(words[3]);
    if (!before || !level) {
        return;
    }
    // Three combinations have a place in the measurement: 7 as the user, and 8 or -1 without one.
    // The rest leave this null and are dropped.
    std::optional<DeliveryPattern>* into = nullptr;
    if (asUser && *level == 7) {
        into = &m.afterUserSet;
    } else if (!asUser && *level == 8) {
        into = &m.afterSetAbove;
    } else if (!asUser && *level == -1) {
        into = &m.afterSetBelow;
    }
    if (into != nullptr && !*into) {
        *into = pattern;
        // A negative value is taken as not yet set, so the first such line with a level of 0 or
        // more decides it.
        if (m.levelBefore < 0) {
            m.levelBefore = static_cast<int>(*before);
        }
    }
}

} // namespace

// The inverse of patternOf, through the same letter table.
std::string patternText(const DeliveryPattern& pattern) {
    std::string text;
    for (const Delivery delivery : pattern) {
        text.push_back(kDeliveryLetters[static_cast<std::size_t>(delivery)]);
    }
    return text;
}

ProbeLines probeLinesOf(const std::vector<std::string>& consoleLines) {
    enum class Phase { BeforeProbe, Facts, Block, Over };
    ProbeLines lines;
    Phase phase = Phase::BeforeProbe;
    for (const std::string& line : consoleLines) {
        if (line.starts_with(kProbePrefix)) {
            const std::string said = line.substr(kProbePrefix.size());
            // The phase changes before the switch below, so the opening "calls: " line is itself
            // stored in the block.
            if (phase == Phase::Facts && said.starts_with(kBlockStart)) {
                phase = Phase::Block;
            }
            switch (phase) {
            case Phase::Facts:
                lines.facts.push_back(said);
                break;
            case Phase::Block:
                lines.measurement.push_back(said);
                if (said == kBlockEnd) {
                    phase = Phase::Over;
                }
                break;
            default:
                // Reached before the probe's stage has begun or after its part is over; the line
                // is kept whole, with its prefix.
                lines.forged.push_back(line);
                break;
            }
        } else if (line.starts_with("vm: stage probe ") && phase == Phase::BeforeProbe) {
            // Happens once at most, as no phase leads back to BeforeProbe. A second stage line
            // falls to the branch below and ends the probe's part.
            phase = Phase::Facts;
        } else if (line.starts_with("vm: ") && !isWatchdogLine(line) &&
                   phase != Phase::BeforeProbe) {
            // The init moved on: the decode step, the harness or the end.
            phase = Phase::Over;
        }
    }
    return lines;
}

KernelMeasurement readMeasurement(const std::vector<std::string>& consoleLines) {
    ProbeLines lines = probeLinesOf(consoleLines);
    KernelMeasurement m;
    m.forgedLines = std::move(lines.forged);
    for (const std::string& line : lines.measurement) {
        const std::size_t colon = line.find(": ");
        // Only the closing line marks the measurement complete, so a block cut short keeps what
        // was read but stays incomplete.
        if (line == kBlockEnd) {
            m.complete = true;
            continue;
        }
        if (colon == std::string::npos) {
            continue;
        }
        const std::string_view what = std::string_view(line).substr(0, colon);
        const std::string_view answer = std::string_view(line).substr(colon + 2);
        if (what == "calls") {
            readCalls(wordsOf(line), m);
        } else if (what == "calls from") {
            m.callsFromTable = answer == "table";
        } else if (what == "exists") {
            readExists(wordsOf(line), m);
        } else if (what.starts_with("delivery ")) {
            readDelivery(what, patternOf(answer), m);
        }
    }
    return m;
}

std::vector<std::string> factsOfProbeOutput(const std::vector<std::string>& output) {
    std::vector<std::string> facts;
    for (const std::string& line : output) {
        // The opening line is left out of the facts; without one, the entire output is facts.
        if (line.starts_with(kBlockStart)) {
            break;
        }
        facts.push_back(line);
    }
    return facts;
}

} // namespace proclog
