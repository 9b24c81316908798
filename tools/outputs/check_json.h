// What `check` shows as one JSON document, and JSON written safely from
// hostile text.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "transcript/check.h"
#include "transcript/likely_causes.h"
#include "transcript/transcript.h"

namespace proclog {

nlohmann::json checkJson(const Transcript& transcript, const CheckResult& result);

// The likely causes as the `causes` list of check's JSON and verdict.json
// (schema/likely-cause.schema.json).
nlohmann::json causesJson(const std::vector<LikelyCause>& causes);

// Hostile text may hold bytes that are not UTF-8; they are replaced, never
// thrown over.
std::string dumpJson(const nlohmann::json& document);

} // namespace proclog
