/*
 * Gives the grading tests their material from stored submissions and runs the command line tool
 * inside the test process. A transcript is opened with the patch stored beside it, can be altered
 * with replaceFirst, and then goes through checkText, which reads and checks it in one step.
 * Helpers that cannot deliver throw, so a test does not go on with wrong input.
 */
#include "fixtures.h"

#include <sstream>
#include <stdexcept>

#include "cli/cli.h"
#include "scratch_dir.h"
#include "submission/open_submission.h"

namespace proclog::testing {

std::filesystem::path fixtureDir(const std::string& name) {
    return std::filesystem::path(GRADE_DATA_DIR) / name;
}

void copyFixture(const std::string& name, const std::filesystem::path& to, bool patchAtTop) {
    const std::filesystem::path patchDir = patchAtTop ? to : to / "PATCH_HERE";
    // Creates `to` as well, since the patch folder is either `to` itself or lies directly in it.
    std::filesystem::create_directories(patchDir);
    std::filesystem::copy_file(fixtureDir(name) / "submission.bin", to / "submission.bin");
    std::filesystem::copy_file(fixtureDir(name) / "PATCH_HERE" / "p1.diff", patchDir / "p1.diff");
}

std::string fixturePatch(const std::string& name) {
    return readFile(fixtureDir(name) / "PATCH_HERE" / "p1.diff");
}

std::string fixtureTranscript(const std::string& name) {
    const OpenedSubmission opened =
        openSubmissionFile((fixtureDir(name) / "submission.bin").string(),
                           (fixtureDir(name) / "PATCH_HERE" / "p1.diff").string(), kSubmissionIv);
    if (!opened.opened) {
        throw std::runtime_error("fixture " + name + ": " + opened.error);
    }
    return opened.transcript;
}

Checked checkText(const std::string& text) {
    Checked checked{readTranscript(text), {}};
    checked.result = checkTranscript(checked.transcript);
    return checked;
}

std::string replaceFirst(std::string text, const std::string& from, const std::string& to,
                         std::size_t after) {
    const std::size_t at = text.find(from, after);
    // Returning the text unchanged would let a test pass without the alteration it is about.
    if (at == std::string::npos) {
        throw std::runtime_error("replaceFirst: text not found: " + from);
    }
    return text.replace(at, from.size(), to);
}

ToolRun runTool(std::vector<std::string> args) {
    args.insert(args.begin(), "proclog-grade");
    // The pointers refer to the strings in args, which must not change from here on. There is no
    // closing null pointer, so the count passed along is the only bound.
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int status = runGradeTool(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

} // namespace proclog::testing
