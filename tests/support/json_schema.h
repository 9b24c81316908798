// Holding a JSON document to one of the tool's schemas (tools/outputs/schema/).
#pragma once

#include <string>

namespace proclog::testing {

// The schema file of that name, by its path in the source tree.
std::string schemaPath(const std::string& name);

// Debian's python3-jsonschema, by the draft the schema names; a schema's
// references to its neighbours resolve beside it. A failure is the test's;
// without the validator the check is skipped, saying so.
void expectValidJson(const std::string& schema, const std::string& documentPath);

// xmllint against the XML Schema `xsd`, skipped likewise without it.
void expectValidXml(const std::string& xsd, const std::string& documentPath);

} // namespace proclog::testing
