/*
 * Prepares a folder for the harness, runs the harness there under the simulator, and opens the
 * sealed result. A HarnessWorkdir comes first, since runHarness starts the runTest.out that it
 * copied in; openSubmission can then read submission.bin from the same folder. The folder is all
 * that these steps share, so the caller has to pass openSubmission the same patch text that was
 * laid out.
 */
#include "harness_fixture.h"

#include "seal/seal.h"

#include <cstdlib>

namespace proclog::testing {

namespace fs = std::filesystem;

fs::path buildPath(const std::string& name) {
    return fs::path(PROCLOG_BUILD_DIR) / name;
}

HarnessWorkdir::HarnessWorkdir(const std::string& patch) : patch_(patch) {
    write("PATCH_HERE/p1.diff", patch);
    // copy_file throws when a source is missing, so an incomplete build fails here and not during
    // the run.
    for (const char* file : {"runTest.out", "libproclog.so", "libconnector.so"}) {
        fs::copy_file(buildPath(file), path() / file);
    }
}

std::map<std::string, std::string> simulatorEnvironment(const std::string& faults,
                                                        const std::string& eventFile) {
    // A sanitizer runtime must come first; the simulator is preloaded anyway.
    // The caller's own options (a log folder, say) are kept in front.
    const char* const callerOptions = std::getenv("ASAN_OPTIONS");
    // A caller value of log_path=x gives log_path=x:verify_asan_link_order=0. An empty value
    // counts as unset, so no colon is left standing in front.
    std::string asanOptions = callerOptions != nullptr && *callerOptions != '\0'
                                  ? std::string(callerOptions) + ":"
                                  : std::string();
    asanOptions += "verify_asan_link_order=0";
    std::map<std::string, std::string> env = {{"LD_PRELOAD", buildPath("libkernelsim.so").string()},
                                              {"ASAN_OPTIONS", asanOptions},
                                              {"PROCLOG_SIM_FAULTS", faults}};
    if (!eventFile.empty()) {
        env["PROCLOG_SIM_EVENTS"] = eventFile;
    }
    return env;
}

ProcessResult runHarness(const ScratchDir& dir, const std::string& faults) {
    return runProcess({(dir.path() / "runTest.out").string()}, dir.path(),
                      simulatorEnvironment(faults));
}

std::string talliesOf(const std::string& transcript) {
    // Searches from the end, so earlier log text with the same words is not taken for the tallies.
    const std::size_t library = transcript.rfind("LIB RES: ");
    return library == std::string::npos ? "" : transcript.substr(library);
}

std::string submissionKeyHex(const std::string& patch) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : deriveSubmissionKey(patch)) {
        // The high half goes first and zeros are kept, so 0x0a becomes 0a and each byte takes two
        // digits.
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0xf]);
    }
    return hex;
}

std::string openSubmission(const ScratchDir& dir, const std::string& patch) {
    const SubmissionKey key = deriveSubmissionKey(patch);
    return unsealReport(dir.read("submission.bin"), key.data(), kSubmissionKeyLength,
                        kSubmissionIv.data());
}

} // namespace proclog::testing
