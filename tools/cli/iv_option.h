// The --iv option every command of proclog-grade takes.
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "seal/seal.h"

namespace proclog {

// Adds --iv to `command`, read into `iv` (its default the harness's IV).
void addIvOption(CLI::App& command, std::string& iv);

// Reads the option's text into `iv`; says on `err` why it cannot.
bool parseIvOption(const std::string& text, SubmissionIv& iv, std::ostream& err);

} // namespace proclog
