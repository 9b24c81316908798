// Signals that a transcript may not come from a real run of the student's
// own patch on the course's kernel. Each is a named flag with a reason; none
// changes the marks: staff decide.
#pragma once

#include <string>
#include <vector>

#include "transcript/transcript.h"

namespace proclog {

struct Flag {
    std::string name;   // e.g. "identical-transcript"
    std::string reason; // for staff: the evidence, naming other students where it compares
    // What the student's own feedback says of it, naming no one; empty when
    // the signal is for staff alone.
    std::string forStudent;
};

// The signals worded for the student, in order: what their own feedback
// may say, naming no one.
std::vector<std::string> studentNotes(const std::vector<Flag>& flags);

// What the course's kernel writes into the header, when staff give it.
struct HeaderExpectations {
    std::vector<std::string> kbuilds;
    std::vector<std::string> ksums;
};

// A file of accepted values, one "kbuild: TEXT" or "ksum: TEXT" a line;
// blank lines and lines beginning with "#" are skipped. False with `error`
// naming the line that is neither.
bool parseExpectations(const std::string& content, HeaderExpectations& expectations,
                       std::string& error);

// The header's own signals: an empty or missing ksum line (no kernel image
// was summed, as on a machine that is not the course's), and kbuild or ksum
// values other than those expected.
void addHeaderFlags(const Transcript& transcript, const HeaderExpectations& expectations,
                    std::vector<Flag>& flags);

} // namespace proclog
