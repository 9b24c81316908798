// The bottom floor's pieces that no room above tests through its own job.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/student_file_name.h"
#include "base/write_in_order.h"

namespace proclog {
namespace {

TEST(StudentFileName, NamesStayReadableAndNeverShareAFile) {
    EXPECT_EQ(studentFileName("alice_01"), "alice_01");
    // A folder name may be 255 bytes; with the suffix it must still fit.
    const std::vector<std::string> odd = {"a b", "a_b", "a\nb", "a'b", "../x", ".x", "x/y", "",
                                          std::string(255, 'n'), std::string(254, 'n') + " ",
                                          // what "a b" would be given, as a name of its own
                                          studentFileName("a b")};
    std::set<std::string> folders;
    for (const std::string& name : odd) {
        const std::string folder = studentFileName(name);
        EXPECT_EQ(folder.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           "0123456789.-_"),
                  std::string::npos)
            << folder;
        EXPECT_FALSE(folder.starts_with(".")) << folder;
        EXPECT_FALSE(folder.empty());
        EXPECT_LE(folder.size(), 255u);
        folders.insert(folder);
    }
    EXPECT_EQ(folders.size(), odd.size());
}

TEST(WriteInOrder, ManyRowsOverFewThreadsComeOutInOrder) {
    for (const unsigned workers : {1u, 3u, 16u}) {
        std::ostringstream out;
        writeInOrder(
            1000, workers, [](std::size_t i, std::string& piece) { piece += std::to_string(i); },
            out, ",");
        std::string expected;
        for (std::size_t i = 0; i < 1000; ++i) {
            expected += (i > 0 ? "," : "") + std::to_string(i);
        }
        EXPECT_EQ(out.str(), expected) << workers << " workers";
    }
}

} // namespace
} // namespace proclog
