// Which kernel a student's patch is built on, and how the scripts are told:
// the class's kernels.txt, the arguments, and the environment of a script.
#include <gtest/gtest.h>

#include "verify/kernel_choice.h"
#include "verify/process.h"
#include "verify/run.h"

namespace proclog {
namespace {

TEST(KernelChoices, ALineGivesOneStudentAKernelAndATypoStopsVerify) {
    const std::vector<std::string> students = {"anna", "Ann Lee", "bert"};
    struct Case {
        const char* text;
        std::map<std::string, std::string> choices;
        const char* error; // "" when read
    };
    const std::vector<Case> cases = {
        {"# the new section\n6.12 Ann Lee\r\n\n6.1 bert\n",
         {{"Ann Lee", "6.12"}, {"bert", "6.1"}},
         ""},
        {"", {}, ""},
        {"6.12 anna\n6.13 bert\n", {}, "kernels.txt line 2: unknown kernel version \"6.13\""},
        {"6.12 Ann\n", {}, "kernels.txt line 1: no student \"Ann\" in the class"},
        {"6.12\n", {}, "kernels.txt line 1: no student \"\""},
        {"6.12 anna\n6.1 anna\n", {}, "kernels.txt line 2: \"anna\" is named twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::map<std::string, std::string> choices;
        std::string error;
        EXPECT_EQ(readKernelChoices(c.text, students, choices, error), *c.error == '\0') << error;
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
        if (*c.error == '\0') {
            EXPECT_EQ(choices, c.choices);
        }
    }
}

TEST(KernelChoices, TheScriptsAreToldOnlyWhatIsNotTheDefault) {
    EXPECT_TRUE(kernelArguments("6.1", "").empty());
    EXPECT_EQ(kernelArguments("6.12", ""), (std::vector<std::string>{"--kernel", "6.12"}));
    EXPECT_EQ(kernelArguments("6.1", "/course/lab.config"),
              (std::vector<std::string>{"--kernel-config", "/course/lab.config"}));
}

// The cache travels with the call: set for the script, replacing what this
// process has, and never set in this process.
TEST(ScriptEnvironment, CarriesTheToolAndTheCacheToTheScriptAlone) {
    ::setenv("PROCLOG_VERIFY_CACHE", "/from/the/shell", 1);
    VerifyOptions options;
    options.gradeTool = "/opt/proclog-grade";
    options.cache = "/var/cache/course";
    std::string output;
    ASSERT_EQ(runCaptured({"env"}, "/dev/null", output, scriptEnvironment(options)), 0);
    EXPECT_NE(output.find("PROCLOG_VERIFY_CACHE=/var/cache/course\n"), std::string::npos);
    EXPECT_EQ(output.find("/from/the/shell"), std::string::npos);
    EXPECT_NE(output.find("PROCLOG_GRADE=/opt/proclog-grade\n"), std::string::npos);
    EXPECT_STREQ(::getenv("PROCLOG_VERIFY_CACHE"), "/from/the/shell");

    options.cache.clear();
    ASSERT_EQ(runCaptured({"env"}, "/dev/null", output, scriptEnvironment(options)), 0);
    EXPECT_NE(output.find("PROCLOG_VERIFY_CACHE=/from/the/shell\n"), std::string::npos)
        << "without --cache the scripts choose as they always have";
    ::unsetenv("PROCLOG_VERIFY_CACHE");
}

} // namespace
} // namespace proclog
