// proclog-grade slot: the decisions of a kernel build in a slot reused from
// student to student (scripts/verify/build-kernel) and of the base it starts
// from (scripts/verify/prepare-base); the scripts launch the sandbox, make
// and qemu, and ask this what to do. Not in the tool's help: the scripts' own.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/subcommand.h"

namespace proclog {

Subcommand addSlotCommand(CLI::App& app);

} // namespace proclog
