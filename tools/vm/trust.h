// Whether a VM run that completed can be believed. The student's libraries
// run inside the guest, so the guest is theirs: what it reports is checked
// against what they cannot shape from there. Each check that fails gives
// one piece of evidence; an empty list is a run to believe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "transcript/transcript.h"
#include "vm/console.h"
#include "vm/kernel_prediction.h"

namespace proclog {

struct TrustInputs {
    const Transcript& transcript;
    const Console& console;
    const RunRecord& record;
    // The two libraries the guest ran, as the host packed them.
    std::filesystem::path libraryDir;
};

// The libraries' symbol tables and start-up code, the probe's facts (taken
// before any student library was loaded) against the score, lines in the
// probe's form that came later, the messages against the seconds the host
// set the guest's clock to, the submission against what the guard took at
// the harness's rename, and every entry against what the kernel as
// measured can produce. Every message the transcript found is held to
// the kernel's own log too, but that log is printed after the student's
// code ran, by a program it can replace: what it shows is a note, never
// evidence.
struct Trust {
    std::vector<std::string> evidence;       // any of it: the run is not to be believed
    std::vector<std::string> notes;          // the libraries, for staff to read by hand
    std::vector<std::string> kernelLogNotes; // from the log printed after the run
    // Undecided when the console held no complete measurement.
    KernelPrediction prediction;
    // Why the run was not held against the measurement, when it was not.
    std::string measurementNote;
};
Trust trustOf(const TrustInputs& inputs);

// The run is not believed for its impossible entries alone: what the
// kernel earns is known, where any other check leaves nothing to believe.
bool onlyTheKernelDisagrees(const Trust& trust);

} // namespace proclog
