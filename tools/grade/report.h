// What `check` shows: for a person in a terminal, or one JSON document.
#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

#include "grade/check.h"
#include "grade/transcript.h"

namespace proclog {

void writeCheckText(const Transcript& transcript, const CheckResult& result, std::ostream& out);

nlohmann::json checkJson(const Transcript& transcript, const CheckResult& result);

// Hostile text may hold bytes that are not UTF-8; they are replaced, never
// thrown over.
std::string dumpJson(const nlohmann::json& document);

} // namespace proclog
