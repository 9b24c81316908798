// What `check` shows: for a person in a terminal, or one JSON document.
#pragma once

#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "grade/check.h"
#include "grade/integrity.h"
#include "grade/likely_causes.h"
#include "grade/transcript.h"

namespace proclog {

// `flags` are the header's integrity signals, shown before the verdict;
// `causes` the likely causes when the caller has more evidence of them than
// the transcript (else they are found from the transcript).
void writeCheckText(const Transcript& transcript, const CheckResult& result, std::ostream& out,
                    const std::vector<Flag>& flags = {},
                    const std::vector<LikelyCause>* causes = nullptr);

nlohmann::json checkJson(const Transcript& transcript, const CheckResult& result);

// Hostile text may hold bytes that are not UTF-8; they are replaced, never
// thrown over.
std::string dumpJson(const nlohmann::json& document);

} // namespace proclog
