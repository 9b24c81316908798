#include "json_schema.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace proclog::testing {

void expectValidJson(const std::string& schema, const std::string& document) {
    const ProcessResult run = runProcess(
        {"/usr/bin/python3", "-c",
         "import json, sys, jsonschema\n"
         "schema = json.load(open(sys.argv[1]))\n"
         "jsonschema.Draft202012Validator.check_schema(schema)\n"
         "jsonschema.Draft202012Validator(schema).validate(json.load(open(sys.argv[2])))\n",
         schema, document},
        "/");
    EXPECT_EQ(run.exitStatus, 0) << document << " against " << schema << ":\n" << run.err;
}

} // namespace proclog::testing
