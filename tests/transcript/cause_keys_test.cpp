// The one list of cause keys against what is written elsewhere: the
// schema's enum, the README's table of causes, and at least one test that
// expects each.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "transcript/cause_keys.h"

namespace proclog::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = PROCLOG_SOURCE_DIR;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> listedKeys() {
    std::set<std::string> keys;
    for (const CauseKeyName& entry : kCauseKeys) {
        keys.emplace(entry.name);
    }
    return keys;
}

TEST(CauseKeys, TheSchemasEnumIsTheList) {
    const nlohmann::json schema =
        nlohmann::json::parse(readText(kSource / "tools/outputs/schema/likely-cause.schema.json"));
    const std::set<std::string> inSchema = schema.at("properties").at("key").at("enum");
    EXPECT_EQ(inSchema, listedKeys());
}

// The rows of the README's table under "Likely causes".
std::string readmeCauseTable() {
    std::istringstream readme(readText(kSource / "tools/README.md"));
    std::string table;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.find("| pattern | cause (`key`) |") != std::string::npos) {
            inTable = true;
        } else if (inTable && line.find('|') == std::string::npos) {
            break;
        }
        if (inTable) {
            table += line + "\n";
        }
    }
    return table;
}

TEST(CauseKeys, TheReadmesTableNamesEveryKey) {
    const std::string table = readmeCauseTable();
    ASSERT_FALSE(table.empty()) << "no table of causes in tools/README.md";
    for (const std::string& key : listedKeys()) {
        EXPECT_NE(table.find("`" + key + "`"), std::string::npos) << key;
    }
}

// A test expects a key when it writes it in quotes, or as run-fixtures'
// CAUSE=KEY.
TEST(CauseKeys, EveryKeyIsExpectedByATest) {
    std::string tests;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "tests")) {
        if (entry.is_regular_file() && entry.path().filename() != "cause_keys_test.cpp" &&
            entry.file_size() < (1u << 20)) {
            tests += readText(entry.path());
        }
    }
    for (const std::string& key : listedKeys()) {
        EXPECT_TRUE(tests.find("\"" + key + "\"") != std::string::npos ||
                    tests.find("CAUSE=" + key + " ") != std::string::npos)
            << key << " is expected by no test";
    }
}

} // namespace
} // namespace proclog::testing
