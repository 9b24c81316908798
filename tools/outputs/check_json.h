// What `check` shows as one JSON document, and JSON written safely from
// hostile text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "transcript/check.h"
#include "transcript/transcript.h"

namespace proclog {

nlohmann::json checkJson(const Transcript& transcript, const CheckResult& result);

// Hostile text may hold bytes that are not UTF-8; they are replaced, never
// thrown over.
std::string dumpJson(const nlohmann::json& document);

} // namespace proclog
