/*
 * Validates a document by passing its path and the schema's to a short Python script in a child
 * process. An exception there ends Python with a non-zero status, which fails the test and shows
 * the traceback.
 */
#include "json_schema.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace proclog::testing {

std::string schemaPath(const std::string& name) {
    return std::string(PROCLOG_SCHEMA_DIR) + "/" + name;
}

void expectValidJson(const std::string& schema, const std::string& documentPath) {
    // The child's working directory is "/", so a relative path would be looked up from there.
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

} // namespace proclog::testing
