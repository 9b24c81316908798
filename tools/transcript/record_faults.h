// What is wrong with a record the harness found: where its layout breaks and
// which fields differ from what the kernel should have written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace proclog {

struct RecordFaults {
    // Set when a delimiter of "<tag>[time] NAME [process, pid]: text" is
    // missing; the fields after it then stand in no place at all.
    std::string layoutProblem;
    std::size_t fieldsRead = 5;           // the fields before the break
    std::vector<std::string> wrongFields; // one phrase each, in field order
    // "<n>NAME [": a level tag where the timestamp belongs. The harness cuts
    // the log at every "<", so this tag came in the record's text, after
    // the kernel's own tag and timestamp.
    bool tagInText = false;
};

// `level` and `message` are those the harness logged; the child's process id
// is not in the transcript, so the pid field is checked for being one.
RecordFaults faultsOf(const std::string& record, std::int32_t level, const std::string& message);

// "no \"[\" after the level name, so ...; level tag \"<3>\" where \"<2>\" ..."
std::string faultsText(const RecordFaults& faults);

} // namespace proclog
