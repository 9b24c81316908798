// The real submissions kept in data/, and helpers over transcripts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "transcript/check.h"
#include "transcript/transcript.h"

namespace proclog::testing {

// data/NAME: PATCH_HERE/p1.diff and submission.bin of one real run.
std::filesystem::path fixtureDir(const std::string& name);
std::string fixturePatch(const std::string& name);
std::string fixtureTranscript(const std::string& name);
// A copy of data/NAME as a student's folder `to`: the patch in PATCH_HERE/,
// or beside the submission when `patchAtTop`.
void copyFixture(const std::string& name, const std::filesystem::path& to, bool patchAtTop = false);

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
