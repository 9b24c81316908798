// Running the built runTest.out in a scratch working directory, under the
// testbed's kernel simulator.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "scratch_dir.h"

namespace proclog::testing {

std::filesystem::path buildPath(const std::string& name);

// A working directory laid out as on the target machine: the patch, the
// harness and the two facility libraries side by side.
class HarnessWorkdir : public ScratchDir {
  public:
    explicit HarnessWorkdir(const std::string& patch = "--- a/x\n+++ b/x\n");
    const std::string& patch() const { return patch_; }

  private:
    std::string patch_;
};

// The environment that runs a program on the simulated facility: the
// simulator preloaded, the fault modes, and the event log when one is named.
std::map<std::string, std::string> simulatorEnvironment(const std::string& faults = "",
                                                        const std::string& eventFile = "");

// runTest.out with the simulator preloaded and the given fault modes.
ProcessResult runHarness(const ScratchDir& dir, const std::string& faults = "");

// The two tally lines that close a transcript, or "" when it has none.
std::string talliesOf(const std::string& transcript);

// The submission key as 64 hexadecimal digits, for outside decoders.
std::string submissionKeyHex(const std::string& patch);

// The transcript sealed in dir/submission.bin, opened with the patch.
std::string openSubmission(const ScratchDir& dir, const std::string& patch);

} // namespace proclog::testing
