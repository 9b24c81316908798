// Checking a JSON document against its schema in a test.
#pragma once

#include <string>

namespace proclog::testing {

// A test failure, with the validator's reason, unless `document` (a file)
// is valid against `schema` (a file) by the draft the schema names, checked
// by Debian's python3-jsonschema.
void expectValidJson(const std::string& schema, const std::string& document);

} // namespace proclog::testing
