// proclog-grade kernel-calls: the kernel command-line word that tells the
// test VM's probe which system calls a patch added (internal, for
// scripts/vm-run and scripts/verify).
#pragma once

#include <CLI/CLI.hpp>

#include "cli/subcommand.h"

namespace proclog {

Subcommand addKernelCallsCommand(CLI::App& app);

} // namespace proclog
