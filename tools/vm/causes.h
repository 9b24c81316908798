// The likely causes of a VM run that did not end in a score: a patch that
// does not apply, a kernel that does not build, crashes or hangs, a harness
// that stops; and the probe's facts as further evidence of the causes a
// transcript shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "transcript/likely_causes.h"
#include "vm/facts.h"
#include "vm/syscall_table.h"

namespace proclog {

// The harness's exit status and what it printed, for a run that wrote no
// submission.
std::vector<LikelyCause> harnessFailureCauses(const std::string& exitStatus,
                                              const std::vector<std::string>& output);

// A guest stage that overran its limit, from the watchdog's lines ("vm:
// watch:" without the prefix).
LikelyCause timeLimitCause(const std::string& stage, const std::vector<std::string>& watch,
                           const FacilityCalls& calls);

// A panic or oops: its lines and the guest stage it came in ("boot" before init).
LikelyCause crashCause(const std::vector<std::string>& crash, const std::string& stage,
                       bool panicked);

// Each fact that points to one of `causes` joins its evidence.
void addFactEvidence(std::vector<LikelyCause>& causes,
                     const std::vector<FactDifference>& differences);

// The calls answering ENOSYS: the patch did not add them to the system-call
// table. `probeCalls` is run.txt's word for what the host read from the
// patched table. Covers `pointsLost`, all the run lost.
std::optional<LikelyCause> syscallTableCause(const std::vector<FactDifference>& differences,
                                             const std::string& probeCalls, int pointsLost);

// A patch that did not apply to Linux `kernel`, from patch.log and the
// rejected hunks shown.
LikelyCause patchDoesNotApplyCause(const std::string& patchLog,
                                   const std::vector<std::string>& rejected,
                                   const std::string& kernel);

} // namespace proclog
