// The real submissions kept in data/, and helpers over transcripts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "grade/check.h"
#include "grade/transcript.h"

namespace proclog::testing {

// data/NAME: PATCH_HERE/p1.diff and submission.bin of one real run.
std::filesystem::path fixtureDir(const std::string& name);
std::string fixturePatch(const std::string& name);
std::string fixtureTranscript(const std::string& name);

struct Checked {
    Transcript transcript;
    CheckResult result;
};
Checked checkText(const std::string& text);

// `text` with the first occurrence of `from` at or after `after` replaced.
std::string replaceFirst(std::string text, const std::string& from, const std::string& to,
                         std::size_t after = 0);

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};
// proclog-grade in-process with these arguments.
ToolRun runTool(std::vector<std::string> args);

} // namespace proclog::testing
