// proclog-grade vm-verdict: the verdict on a folder that scripts/vm-run filled.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

namespace proclog {

struct VmVerdictCommand {
    CLI::App* command = nullptr;
    std::shared_ptr<std::string> dir = std::make_shared<std::string>();
    std::shared_ptr<std::string> iv = std::make_shared<std::string>();
};

VmVerdictCommand addVmVerdictCommand(CLI::App& app);

// Ends with the verdict's status (0, 1, 3..8), or 64 for a bad IV or folder.
int runVmVerdictCommand(const VmVerdictCommand& command, std::ostream& out, std::ostream& err);

} // namespace proclog
