/*
 * Finds what is wrong with one kernel log record: where its layout breaks off, and which fields
 * before the break differ from the expected ones. faultsOf walks the delimiters first, because
 * that walk decides how many of the parsed fields can be compared, and faultsText then joins the
 * findings into one line. Field numbers 0 to 4 tie the delimiter steps, the names, and the parsed
 * and expected fields together, so their order must stay the same in all of them.
 */
#include "transcript/record_faults.h"

#include <array>

#include "common/plan.h"
#include "common/types.h"
#include "klog/record.h"
#include "text/text_escape.h"
#include "transcript/check.h"

namespace proclog {

namespace {

constexpr const char* kFieldNames[5] = {"level tag", "level name", "process name", "process id",
                                        "text"};

// The walk of the record parser, told as the first delimiter it misses.
// Returns the index of the first field left empty by it, 5 when none.
std::size_t layoutBreak(const std::string& record, std::string& problem) {
    struct Step {
        char delimiter;
        std::size_t firstFieldLost;
        const char* missing;
    };
    static constexpr std::array<Step, 7> kSteps = {{
        {'<', 0, "no \"<\" opens a level tag"},
        {'>', 0, "no \">\" closes the level tag"},
        {']', 1, "no \"]\" closes a timestamp after the level tag"},
        {'[', 1, "no \"[\" follows the level name"},
        {',', 2, "no \",\" follows the process name"},
        {']', 3, "no \"]\" follows the process id"},
        {':', 4, "no \":\" comes before the text"},
    }};
    std::size_t from = 0;
    // Each search starts just behind the delimiter found before it, so the order of the steps
    // matters. In "<3>[1.5] NAME [cat 41]: hi" the first four are found and the comma is not, so 2
    // is returned: process name, process id and text are lost.
    for (const Step& step : kSteps) {
        const std::size_t at = record.find(step.delimiter, from);
        if (at == std::string::npos) {
            problem = std::string("the record is not laid out as \"<level>[time] NAME [process, "
                                  "pid]: text\": ") +
                      step.missing;
            return step.firstFieldLost;
        }
        from = at + 1;
    }
    return 5;
}

bool startsWithTagAndName(const std::string& record) {
    if (record.size() < 3 || record[0] != '<' || record[1] < '0' || record[1] > '9' ||
        record[2] != '>') {
        return false;
    }
    const std::string_view rest = std::string_view(record).substr(3);
    for (const std::string_view name : LevelNames) {
        if (rest.starts_with(name) && rest.substr(name.size()).starts_with(" [")) {
            return true;
        }
    }
    return false;
}

} // namespace

RecordFaults faultsOf(const std::string& record, std::int32_t level, const std::string& message) {
    RecordFaults faults;
    const std::size_t intact = layoutBreak(record, faults.layoutProblem);
    faults.fieldsRead = intact;
    faults.tagInText = startsWithTagAndName(record);
    // Replaces the wording of layoutBreak, which would blame a bracket: in "<3>NAME [cat, 41]: hi"
    // the walk takes the "]" after 41 for the timestamp's and then finds no "[" behind it.
    if (faults.tagInText) {
        faults.layoutProblem = "the record opens with a level tag and the level name, with no "
                               "timestamp between: the level was written into the text, not "
                               "handed to printk";
    }
    const ParsedFields fields = parseRecord(record);
    // The child's id is given nowhere else in the transcript: any id will do.
    const ExpectedFields expected = expectedFieldsFor(level, 0, message);
    // Stops at the break, since later fields have no reliable place. The id 0 passed above is
    // never compared: that field is only tested for its form.
    for (std::size_t field = 0; field < intact; ++field) {
        if (field == kProcessIdField) {
            if (!isPidText(fields[field])) {
                faults.wrongFields.push_back("process id " + quoted(fields[field]) +
                                             " is not a process id");
            }
        } else if (const std::string want = trim(expected[field]); fields[field] != want) {
            faults.wrongFields.push_back(std::string(kFieldNames[field]) + " " +
                                         quoted(fields[field]) + " where " + quoted(want) +
                                         " was expected");
        }
    }
    return faults;
}

std::string faultsText(const RecordFaults& faults) {
    std::string text = faults.layoutProblem;
    if (!text.empty()) {
        std::string lost;
        // With fieldsRead 2 this gives "process name, process id and text"; with 4 just "text",
        // because the test for the first lost field comes before the one for field 4.
        for (std::size_t field = faults.fieldsRead; field < 5; ++field) {
            lost += std::string(field == faults.fieldsRead ? ""
                                : field == 4               ? " and "
                                                           : ", ") +
                    kFieldNames[field];
        }
        text += ", so its " + lost + " could not be read";
    }
    for (const std::string& wrong : faults.wrongFields) {
        text += (text.empty() ? "" : "; ") + wrong;
    }
    return text;
}

} // namespace proclog
