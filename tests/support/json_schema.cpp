/*
 * Hands a document and its schema to an outside validator in a child process and turns a nonzero
 * exit status into a test failure that carries the validator's error output. Both checks look for
 * their validator first and skip when it is missing. The children run in the root folder, so
 * callers have to pass absolute paths.
 */
#include "json_schema.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace proclog::testing {

namespace {

// Asked once: a validator that is not installed skips what it would check,
// as a missing root does, rather than failing it.
bool jsonValidatorInstalled() {
    static const bool installed =
        runProcess({"/usr/bin/python3", "-c", "import jsonschema"}, "/").exitStatus == 0;
    return installed;
}

} // namespace

std::string schemaPath(const std::string& name) {
    return std::string(PROCLOG_SCHEMA_DIR) + "/" + name;
}

void expectValidJson(const std::string& schema, const std::string& documentPath) {
    if (!jsonValidatorInstalled()) {
        // GTEST_SKIP returns from this function only; the calling test is marked skipped but
        // carries on with its next statement.
        GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps test)";
    }
    // The schema itself is checked before the document, so a malformed schema fails the test too.
    // Any Python exception ends the child with a nonzero status.
    const ProcessResult run = runProcess(
        {"/usr/bin/python3", "-c",
         "import json, sys, pathlib, jsonschema\n"
         "schema = json.load(open(sys.argv[1]))\n"
         "jsonschema.Draft202012Validator.check_schema(schema)\n"
         "resolver = jsonschema.RefResolver(pathlib.Path(sys.argv[1]).resolve().as_uri(), "
         "schema)\n"
         "jsonschema.Draft202012Validator(schema, resolver=resolver)"
         ".validate(json.load(open(sys.argv[2])))\n",
         schema, documentPath},
        "/");
    EXPECT_EQ(run.exitStatus, 0) << documentPath << " against " << schema << ":\n" << run.err;
}

void expectValidXml(const std::string& xsd, const std::string& documentPath) {
    if (access("/usr/bin/xmllint", X_OK) != 0) {
        GTEST_SKIP() << "xmllint is not installed (libxml2-utils: scripts/install-deps test)";
    }
    const ProcessResult run =
        runProcess({"/usr/bin/xmllint", "--noout", "--schema", xsd, documentPath}, "/");
    EXPECT_EQ(run.exitStatus, 0) << documentPath << " against " << xsd << ":\n" << run.err;
}

} // namespace proclog::testing
