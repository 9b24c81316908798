// Reading a class folder for re-running it: whatever is wrong with one
// student's folder becomes that student's reason, never the class's end.
#include <filesystem>

#include <gtest/gtest.h>

#include "harness_fixture.h"
#include "verify/inputs.h"
#include "verify/store.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::buildPath;
using testing::readFile;
using testing::ScratchDir;

// Each row is used twice: `make` lays the folder out, then `name` looks the student up in what
// findStudents returns. So names must be unique, and `name` has to be the student name expected
// back, even where the folder on disk is called something else.
struct FolderCase {
    const char* name;
    // Lays the student's folder out under the class folder.
    void (*make)(const ScratchDir& klass, const std::string& folder);
    const char* problem; // "" when the folder is fine
};

// The baseline that yields no problem. The other cases start from it and spoil one thing, so the
// reason they expect can only come from that. The libraries are copies of the built ones because
// their content is examined; placeholder text is enough for the patch and the submission.
void complete(const ScratchDir& klass, const std::string& folder) {
    klass.write(folder + "/p1.diff", "--- a/x\n+++ b/x\n");
    klass.write(folder + "/submission.bin", "sealed\n");
    for (const char* library : {"libproclog.so", "libconnector.so"}) {
        klass.write(folder + "/" + library, readFile(buildPath(library)));
    }
}

const FolderCase kFolders[] = {
    {"complete", complete, ""},
    {"nested patch",
     [](const ScratchDir& klass, const std::string& folder) {
         complete(klass, folder);
         // Leaves the copy under PATCH_HERE as the folder's only p1.diff. The moved file lies
         // loose at the top of the class folder and must not count as a student.
         fs::rename(klass.path() / folder / "p1.diff", klass.path() / "p1.diff.moved");
         klass.write(folder + "/PATCH_HERE/p1.diff", "--- a/x\n+++ b/x\n");
     },
     ""},
    {"no submission",
     [](const ScratchDir& klass, const std::string& folder) {
         complete(klass, folder);
         fs::remove(klass.path() / folder / "submission.bin");
     },
     "no submission.bin"},
    {"library is text",
     [](const ScratchDir& klass, const std::string& folder) {
         complete(klass, folder);
         klass.write(folder + "/libconnector.so", "not a library\n");
     },
     "libconnector.so: not an ELF file"},
    {"library is a program",
     [](const ScratchDir& klass, const std::string& folder) {
         complete(klass, folder);
         // A real ELF file, so it gets past the reason of the case above and has to be told from a
         // library by its kind.
         klass.write(folder + "/libproclog.so", readFile(buildPath("runTest.out")));
     },
     "libproclog.so: an executable, not a library"},
    {"patch leaves the class",
     [](const ScratchDir& klass, const std::string& folder) {
         complete(klass, folder);
         // The name must be free first: create_symlink fails on a path that exists.
         fs::remove(klass.path() / folder / "p1.diff");
         fs::create_symlink("/etc/passwd", klass.path() / folder / "p1.diff");
     },
     "p1.diff leads outside the class folder"},
    {"patch is a folder",
     [](const ScratchDir& klass, const std::string& folder) {
         complete(klass, folder);
         fs::remove(klass.path() / folder / "p1.diff");
         fs::create_directories(klass.path() / folder / "p1.diff");
     },
     "p1.diff is not a regular file"},
    {"a name with spaces, 'quotes'\nand a newline", complete, ""},
    {"linked",
     [](const ScratchDir& klass, const std::string& folder) {
         // The relative target resolves from the class folder, so it reaches the student
         // "complete". The link is refused although it stays inside the class, and the reason
         // quotes the target as written.
         fs::create_directory_symlink("complete", klass.path() / folder);
     },
     "the student folder is a symbolic link (to complete), and links are not followed"},
    // An LMS download: the files anywhere in the student's folder, the
    // libraries beside the submission.
    {"Ann Lee",
     [](const ScratchDir& klass, const std::string&) {
         // Ignores the folder argument: the expected name, "Ann Lee", is the part of the
         // download's folder name before the first underscore.
         complete(klass, "Ann Lee_12345_assignsubmission_file/lab1");
     },
     ""},
};

TEST(VerifyClassFolder, EachStudentGetsTheReasonOfTheirOwnFolder) {
    const ScratchDir klass;
    // All folders are laid out before the one search, so each broken one sits beside sound ones.
    for (const FolderCase& folder : kFolders) {
        folder.make(klass, folder.name);
    }
    klass.write(".hidden/p1.diff", "not a student\n");
    std::vector<StudentFiles> students;
    std::string error;
    ASSERT_TRUE(findStudents(klass.path(), students, error)) << error;
    // Catches extra students as well as lost ones, such as one made of .hidden or of the loose
    // p1.diff.moved.
    ASSERT_EQ(students.size(), std::size(kFolders));
    for (const FolderCase& folder : kFolders) {
        const auto found =
            std::find_if(students.begin(), students.end(),
                         [&](const StudentFiles& s) { return s.name == folder.name; });
        ASSERT_NE(found, students.end()) << folder.name;
        EXPECT_EQ(found->problem, folder.problem) << folder.name;
    }
    // The order is by bytes, not the table's: "Ann Lee" comes before "a name with spaces", as
    // capitals sort first.
    EXPECT_TRUE(std::is_sorted(students.begin(), students.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
}

// A flat LMS download: every file named after the student and their id.
TEST(VerifyClassFolder, AFlatDownloadGivesEachStudentTheirOwnFiles) {
    const ScratchDir klass;
    const std::string bob = "Bob Ray_67890_assignsubmission_file_";
    const std::string cy = "Cy Doe_24680_assignsubmission_file_";
    for (const std::string& prefix : {bob, cy}) {
        klass.write(prefix + "p1.diff", "--- a/x\n+++ b/x\n");
        klass.write(prefix + "submission.bin", "sealed\n");
        klass.write(prefix + "libproclog.so", readFile(buildPath("libproclog.so")));
    }
    // Only Bob gets this library, so Cy's reason below shows that one student's file is never lent
    // to another.
    klass.write(bob + "libconnector.so", readFile(buildPath("libconnector.so")));
    std::vector<StudentFiles> students;
    std::string error;
    ASSERT_TRUE(findStudents(klass.path(), students, error)) << error;
    ASSERT_EQ(students.size(), 2u);
    EXPECT_EQ(students[0].name, "Bob Ray");
    EXPECT_EQ(students[0].problem, "");
    // The file keeps its full prefixed name; only the student's name is cut from it.
    EXPECT_EQ(students[0].libconnector.filename(), bob + "libconnector.so");
    EXPECT_EQ(students[0].patch.filename(), bob + "p1.diff");
    EXPECT_EQ(students[1].name, "Cy Doe");
    EXPECT_EQ(students[1].problem, "no libconnector.so");
}

// One student's own folder, as Gradescope hands it over: the files at its
// top, the folder its name.
TEST(VerifyClassFolder, FilesAtTheTopAreOneStudent) {
    const ScratchDir klass;
    complete(klass, "submission");
    std::vector<StudentFiles> students;
    std::string error;
    ASSERT_TRUE(findStudents(klass.path() / "submission", students, error)) << error;
    ASSERT_EQ(students.size(), 1u);
    EXPECT_EQ(students[0].name, "submission");
    EXPECT_EQ(students[0].problem, "");
    // The path comes back with symbolic links resolved, so the expected one must be too, or a
    // linked temporary folder would make them differ.
    EXPECT_EQ(students[0].libproclog, fs::canonical(klass.path() / "submission" / "libproclog.so"));
}

TEST(VerifyClassFolder, AMissingClassFolderIsTheOnlyErrorThatStopsIt) {
    std::vector<StudentFiles> students;
    std::string error;
    EXPECT_FALSE(findStudents("/nonexistent/class", students, error));
    EXPECT_NE(error.find("cannot read the class folder"), std::string::npos);
}

} // namespace
} // namespace proclog
