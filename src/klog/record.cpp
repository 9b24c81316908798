/*
 * Cuts a log record into five trimmed fields and scores it against the expected ones. The score
 * draws on two measures: countExactMatches compares the fields that parseRecord isolates, while
 * containsTrimmed looks for an expected entry anywhere in the record. A record with a broken
 * layout can therefore still earn points.
 */
#include "klog/record.h"

#include "common/plan.h"

namespace proclog {

namespace {

constexpr auto npos = std::string::npos;

std::string trimmedBetween(const std::string& text, std::size_t first, std::size_t last) {
    return trim(text.substr(first, last - first));
}

} // namespace

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kWhitespace);
    if (first == npos) {
        return {};
    }
    // A non-whitespace character exists by now, so this search cannot fail.
    const std::size_t last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

// A needle that trims to nothing is found in any text.
bool containsTrimmed(const std::string& needle, const std::string& text) {
    return text.find(trim(needle)) != npos;
}

// A record that lacks the "]" closing the process id leaves field 3 empty and
// ends the walk there: looking for the message's ":" from the record's start
// would take the timestamp's or the level name's text as the message.
ParsedFields parseRecord(const std::string& record) {
    ParsedFields fields;
    const std::size_t a = record.find('<');
    if (a == npos) {
        return fields;
    }
    const std::size_t b = record.find('>', a + 1);
    if (b == npos) {
        return fields;
    }
    fields[kLevelTagField] = trimmedBetween(record, a, b + 1);
    // This bracket closes the timestamp. In "<6>[1.5] PROC_INFO [runTest.out, 42]: abc" the walk
    // yields "<6>", "PROC_INFO", "runTest.out", "42" and "abc".
    const std::size_t c = record.find(']', b + 1);
    if (c == npos) {
        return fields;
    }
    const std::size_t d = record.find('[', c + 1);
    if (d == npos) {
        return fields;
    }
    fields[kLevelNameField] = trimmedBetween(record, c + 1, d);
    const std::size_t e = record.find(',', d + 1);
    if (e == npos) {
        return fields;
    }
    fields[kProcessNameField] = trimmedBetween(record, d + 1, e);
    const std::size_t f = record.find(']', e + 1);
    if (f == npos) {
        return fields;
    }
    fields[kProcessIdField] = trimmedBetween(record, e + 1, f);
    const std::size_t g = record.find(':', f + 1);
    if (g == npos) {
        return fields;
    }
    fields[kMessageField] = trimmedBetween(record, g + 1, record.size());
    return fields;
}

int countExactMatches(const ExpectedFields& expected, const std::string& record) {
    const ParsedFields fields = parseRecord(record);
    int count = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A field the walk never reached is empty, so it counts only if the expected entry trims
        // to nothing too.
        if (trim(expected[i]) == fields[i]) {
            ++count;
        }
    }
    return count;
}

int scoreRecord(const ExpectedFields& expected, const std::string& record) {
    int contained = 0;
    for (const std::string& entry : expected) {
        contained += containsTrimmed(entry, record) ? 1 : 0;
    }
    // With 2 exact fields and all 5 entries contained, the half points make 2.5, rounded up to 3,
    // and 3 is the score.
    return scoreFrom(countExactMatches(expected, record), contained);
}

} // namespace proclog
