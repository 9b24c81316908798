// The `grade` subcommand, and the feedback outputs that `check` shares with it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/subcommand.h"
#include "submission/open_submission.h"
#include "transcript/integrity.h"

namespace proclog {

// What staff say the course's kernel writes into every header.
struct ExpectationOptions {
    std::vector<std::string> kbuilds;
    std::vector<std::string> ksums;
    std::string file;
};

struct CheckFeedbackOptions {
    std::string html, feedback, gradescope;
    ExpectationOptions expect;
};

void addExpectationOptions(CLI::App& command, ExpectationOptions& options);
Subcommand addGradeCommand(CLI::App& app);
void addCheckFeedbackOptions(CLI::App& check, CheckFeedbackOptions& options);

// False with the reason on `err` (a usage error) when the values do not read.
bool readExpectationOptions(const ExpectationOptions& options, HeaderExpectations& expectations,
                            std::ostream& err);

// Writes what `options` ask for about one submission; 0 or the failing status.
// `opened` is the submission at path `submission`, opened once by `check`.
int writeCheckFeedback(const CheckFeedbackOptions& options, const std::string& submission,
                       const OpenedSubmission& opened, const HeaderExpectations& expectations,
                       std::ostream& out, std::ostream& err);

} // namespace proclog
