/*
 * Checks a transcript's kbuild and ksum header against the values a course accepts, and records
 * what does not fit as flags worded for the grader and for the student. parseExpectations fills
 * the lists of accepted values, addHeaderFlags compares a transcript with them, and studentNotes
 * picks the students' wording out of the flags. Both sides of the comparison pass through bare, so
 * a trailing line ending makes no mismatch.
 */
#include "transcript/integrity.h"

#include <algorithm>

#include "common/transcript_format.h"
#include "text/text_escape.h"

namespace proclog {

namespace {

// Header values hold the command's own line feed; the course gives them bare.
std::string bare(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

bool accepted(const std::vector<std::string>& values, const std::string& value) {
    // An empty list means nothing was asked for, so any value passes: expectations with only ksum
    // lines leave kbuild unchecked. Otherwise one exact match is enough.
    return values.empty() || std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

bool parseExpectations(const std::string& content, HeaderExpectations& expectations,
                       std::string& error) {
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // A last line without a line feed ends with the content; start then moves past the end and
        // the loop stops.
        end = end == std::string::npos ? content.size() : end;
        const std::string line = bare(content.substr(start, end - start));
        start = end + 1;
        // Counted before blank and # lines are skipped, so an error gives the line's place in the
        // file.
        ++lineNumber;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The same heads as the transcript's header lines.
        if (line.starts_with(format::kKbuildHead)) {
            expectations.kbuilds.push_back(line.substr(format::kKbuildHead.size()));
        } else if (line.starts_with(format::kKsumHead)) {
            expectations.ksums.push_back(line.substr(format::kKsumHead.size()));
        } else {
            // Values from earlier lines stay in expectations after this failure.
            error = "line " + std::to_string(lineNumber) +
                    " is neither \"kbuild: TEXT\" nor \"ksum: TEXT\"";
            return false;
        }
    }
    return true;
}

std::vector<std::string> studentNotes(const std::vector<Flag>& flags) {
    std::vector<std::string> notes;
    for (const Flag& flag : flags) {
        if (!flag.forStudent.empty()) {
            notes.push_back(flag.forStudent);
        }
    }
    return notes;
}

void addHeaderFlags(const Transcript& transcript, const HeaderExpectations& expectations,
                    std::vector<Flag>& flags) {
    // Without a header there is nothing to compare, so this flag is the only one added.
    if (!transcript.headerRead) {
        flags.push_back({"ksum-missing", "the transcript has no kbuild and ksum header",
                         "this transcript has no kbuild and ksum header, which every run of the "
                         "harness writes first: hand in the submission.bin runTest.out wrote, as "
                         "it is"});
        return;
    }
    const std::string kbuild = bare(transcript.kbuild);
    const std::string ksum = bare(transcript.ksum);
    // Judged apart from ksum, so one transcript can get a flag for each. quoted escapes the value,
    // which comes from the transcript.
    if (!accepted(expectations.kbuilds, kbuild)) {
        flags.push_back({"kbuild-unexpected",
                         "kbuild " + quoted(kbuild) + " is not the course's kernel build",
                         "this run was not made on the course's kernel: its kbuild line is not "
                         "the course's kernel build; run runTest.out on the course's kernel and "
                         "hand in that run"});
    }
    // Tested before the accepted list, since an empty list would let a blank ksum pass. bare
    // strips line ends alone, so spaces and tabs are looked for here.
    if (ksum.find_first_not_of(" \t\r\n") == std::string::npos) {
        flags.push_back({"ksum-empty",
                         "the ksum line is empty: no kernel image was summed, as on a machine "
                         "that is not the course's",
                         "this run was not made on the course's kernel: its ksum line is empty, "
                         "so no kernel image was summed; run runTest.out on the course's kernel "
                         "and hand in that run"});
    } else if (!accepted(expectations.ksums, ksum)) {
        flags.push_back(
            {"ksum-unexpected", "ksum " + quoted(ksum) + " is not the course's kernel image",
             "this run was not made on the course's kernel: its ksum line is not the course's "
             "kernel image; run runTest.out on the course's kernel and hand in that run"});
    }
}

} // namespace proclog
