// What the fuzz target and its regression test do with one input.
#pragma once

#include <string_view>

namespace proclog {

// Reads the input as a transcript, checks it and renders both reports.
void checkFuzzInput(std::string_view input);

} // namespace proclog
