// The three layouts a class folder arrives in, read from listings, and from
// a real folder where links and special files lie about.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "class/class_folder.h"
#include "scratch_dir.h"

namespace proclog {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// The rows fix how the split treats awkward names. In "leeann_LATE_12345_67890_p1.diff" the
// non-digit part LATE is dropped from the student's name, the first number is the id, and the
// second stays in the rest as "67890_p1.diff". "Ann_Lee_007_x" keeps its underscore in the name
// and its leading zeros in the id, which is why ids are strings. A name with nothing before the
// id, or with no part made of digits alone ("s0001"), must not parse.
TEST(LmsName, TheIdIsTheFirstAllDigitPartAfterTheName) {
    struct Case {
        std::string name;
        bool parses;
        // Rows that must not parse leave these empty; they are compared only when a result came
        // back.
        std::string student, id, rest;
    };
    const std::vector<Case> cases = {
        {"Ann Lee_12345_assignsubmission_file", true, "Ann Lee", "12345", "assignsubmission_file"},
        {"leeann_LATE_12345_67890_p1.diff", true, "leeann", "12345", "67890_p1.diff"},
        {"leeann_12345", true, "leeann", "12345", ""},
        {"Ann_Lee_007_x", true, "Ann_Lee", "007", "x"},
        {"_12345_x", false, "", "", ""},
        {"anna", false, "", "", ""},
        {"anna_bert", false, "", "", ""},
        {"s0001", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LmsName> parsed = parseLmsName(c.name);
        // A mismatch here ends the whole test, so the rows after it are not tried.
        ASSERT_EQ(parsed.has_value(), c.parses);
        if (parsed) {
            EXPECT_EQ(parsed->student, c.student);
            EXPECT_EQ(parsed->id, c.id);
            EXPECT_EQ(parsed->rest, c.rest);
        }
    }
}

TEST(ClassLayouts, EachLayoutGivesTheStudentsSubmissionAndPatch) {
    // An entry is a name, whether it is a folder, and for a folder the paths of its files relative
    // to it. These eight entries make five students: three folders, and two students of two flat
    // files each, joined by name and id. "readme.txt" carries no id and is passed over without a
    // report.
    const std::vector<ListedEntry> listing = {
        {"anna", true, {"submission.bin", "PATCH_HERE/p1.diff"}},
        {"bert", true, {"p1.diff", "submission.bin", "notes.txt"}},
        {"Cleo Park_2001_assignsubmission_file",
         true,
         {"lab1/submission.bin", "lab1/PATCH_HERE/p1.diff", "old/p1.diff"}},
        {"dora_2002_555_submission.bin", false, {}},
        {"dora_2002_555_p1.diff", false, {}},
        {"Emil Rowe_2003_assignsubmission_file_submission-1.bin", false, {}},
        {"Emil Rowe_2003_assignsubmission_file_p1.diff", false, {}},
        {"readme.txt", false, {}},
    };
    const std::vector<ClassSubmission> submissions = submissionsOf(listing);
    // The loop below indexes submissions by the rows of want, so the count has to stop the test
    // first.
    ASSERT_EQ(submissions.size(), 5u);
    struct Want {
        std::string name, id;
        ClassLayout layout;
        std::string submission, patch;
    };
    // Rows stand in the order the submissions must come out, which is byte order of the names:
    // "Emil Rowe" precedes "anna" because capitals sort before small letters. A student with a
    // plain folder has the folder's name as id. Cleo's patch is the one in lab1, next to the
    // submission, and not old/p1.diff; Emil's "submission-1.bin" counts as a submission file.
    const std::vector<Want> want = {
        {"Cleo Park", "2001", ClassLayout::LmsFolders,
         "Cleo Park_2001_assignsubmission_file/lab1/submission.bin",
         "Cleo Park_2001_assignsubmission_file/lab1/PATCH_HERE/p1.diff"},
        {"Emil Rowe", "2003", ClassLayout::FlatFiles,
         "Emil Rowe_2003_assignsubmission_file_submission-1.bin",
         "Emil Rowe_2003_assignsubmission_file_p1.diff"},
        {"anna", "anna", ClassLayout::FolderPerStudent, "anna/submission.bin",
         "anna/PATCH_HERE/p1.diff"},
        {"bert", "bert", ClassLayout::FolderPerStudent, "bert/submission.bin", "bert/p1.diff"},
        {"dora", "2002", ClassLayout::FlatFiles, "dora_2002_555_submission.bin",
         "dora_2002_555_p1.diff"},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(submissions[i].name, want[i].name);
        EXPECT_EQ(submissions[i].id, want[i].id);
        EXPECT_EQ(submissions[i].layout, want[i].layout);
        EXPECT_EQ(submissions[i].submission, want[i].submission);
        EXPECT_EQ(submissions[i].patch, want[i].patch);
        // An empty problem is how a submission says that it can be graded.
        EXPECT_EQ(submissions[i].problem, "");
    }
}

TEST(ClassLayouts, WhatCannotBeGradedSaysWhy) {
    // Each entry is read as a listing of its own, so no row can lend a file to another. In "two"
    // the choice between submissions stays open although a/ also holds a patch, and both
    // candidates are named. In "patches" neither y nor z is the submission's folder, so nothing
    // decides between them. The pdf of "hal" is neither file wanted, yet its name carries an id,
    // so it makes a student with a problem where "readme.txt" above made none.
    const std::vector<std::pair<ListedEntry, std::string>> cases = {
        {{"no-bin", true, {"PATCH_HERE/p1.diff"}}, "no submission.bin (looked 8 folders deep)"},
        {{"no-patch", true, {"submission.bin"}}, "no patch (PATCH_HERE/p1.diff or p1.diff)"},
        {{"two", true, {"a/submission.bin", "b/submission.bin", "a/p1.diff"}},
         "more than one submission.bin (a/submission.bin, b/submission.bin)"},
        {{"patches", true, {"x/submission.bin", "y/p1.diff", "z/p1.diff"}},
         "more than one p1.diff, none beside submission.bin"},
        {{"fay_3001_1_submission.bin", false, {}}, "no patch (NAME_3001_..._p1.diff)"},
        {{"gil_3002_1_p1.diff", false, {}}, "no submission file (NAME_3002_..._submission.bin)"},
        {{"hal_3003_1_report.pdf", false, {}}, "no submission file (NAME_3003_..._submission.bin)"},
    };
    for (const auto& [entry, problem] : cases) {
        SCOPED_TRACE(entry.name);
        const std::vector<ClassSubmission> submissions = submissionsOf({entry});
        ASSERT_EQ(submissions.size(), 1u);
        EXPECT_EQ(submissions[0].problem, problem);
    }
}

// An archive of earlier years often keeps the patches alone: a student for
// comparing patches when asked, and still refused otherwise.
TEST(ClassLayouts, APatchAloneIsAStudentOnlyWhenAsked) {
    // Without a submission there is no folder for a patch to lie beside, so the tie in "rae" is
    // worded "none at the top" instead. A single patch is enough at any of the depths tried, as
    // deep/er/p1.diff shows. "sam" has no patch either and keeps the problem a normal reading
    // gives.
    const struct {
        ListedEntry entry;
        std::string patch;   // taken with patches alone
        std::string problem; // with them, else the one without is kept
    } cases[] = {
        {{"oli", true, {"p1.diff"}}, "oli/p1.diff", ""},
        {{"pam", true, {"PATCH_HERE/p1.diff", "notes.txt"}}, "pam/PATCH_HERE/p1.diff", ""},
        {{"quinn", true, {"deep/er/p1.diff"}}, "quinn/deep/er/p1.diff", ""},
        {{"rae", true, {"a/p1.diff", "b/p1.diff"}}, "", "more than one p1.diff, none at the top"},
        {{"sam", true, {"notes.txt"}}, "", "no submission.bin (looked 8 folders deep)"},
        {{"tia_3004_1_p1.diff", false, {}}, "tia_3004_1_p1.diff", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name);
        // With patchAlone the submission stays empty even where the patch is accepted, so code
        // that uses this option cannot take an empty problem to mean that there is a submission to
        // open.
        const std::vector<ClassSubmission> alone =
            submissionsOf({c.entry}, ClassReadOptions{.patchAlone = true});
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(alone[0].patch, c.patch);
        EXPECT_EQ(alone[0].submission, "");
        EXPECT_EQ(alone[0].problem, c.problem);
        // The same entry under default options must be refused, and its patch left empty although
        // the listing holds one.
        const std::vector<ClassSubmission> graded = submissionsOf({c.entry});
        EXPECT_EQ(graded[0].patch, "");
        EXPECT_NE(graded[0].problem, "");
    }
}

// Gradescope hands the autograder one student's files at the top of a folder:
// that folder is the one student, named as it is. Beside other students'
// folders such a file is reported, never taken for the class.
TEST(ClassFolderOnDisk, SubmissionFilesAtTheTopAreOneStudent) {
    ScratchDir dir;
    dir.write("submission/submission.bin", "x");
    dir.write("submission/p1.diff", "p");
    dir.write("submission/README.txt", "notes");
    std::vector<ClassSubmission> submissions;
    std::string error;
    // Appending "" gives the path a trailing slash, and so an empty last component. The student
    // must still be called "submission", not the empty string.
    ASSERT_TRUE(readClassFolder(dir.path() / "submission" / "", submissions, error)) << error;
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0].name, "submission");
    EXPECT_EQ(submissions[0].submission, dir.path() / "submission" / "submission.bin");
    EXPECT_EQ(submissions[0].patch, dir.path() / "submission" / "p1.diff");
    EXPECT_EQ(submissions[0].problem, "");

    // PATCH_HERE at the top belongs to the one student whose submission lies next to it; it must
    // not be counted as a student folder of that name.
    const std::vector<ClassSubmission> patchHere =
        submissionsOf({{"submission.bin", false, {}}, {"PATCH_HERE", true, {"p1.diff"}}});
    ASSERT_EQ(patchHere.size(), 1u);
    EXPECT_EQ(patchHere[0].patch, "PATCH_HERE/p1.diff");

    // Once a real student folder is present, the loose file becomes an entry of its own, named
    // after the file and carrying a problem, while anna is unaffected.
    const std::vector<ClassSubmission> mixed = submissionsOf(
        {{"submission.bin", false, {}}, {"anna", true, {"submission.bin", "p1.diff"}}});
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].name, "anna");
    EXPECT_EQ(mixed[0].problem, "");
    EXPECT_EQ(mixed[1].name, "submission.bin");
    EXPECT_NE(mixed[1].problem.find("at the top of a class folder"), std::string::npos);
}

TEST(ClassFolderOnDisk, LinksAreNotFollowedAndAnEmptyFolderIsAnError) {
    ScratchDir dir;
    std::vector<ClassSubmission> submissions;
    std::string error;
    fs::create_directories(dir.path() / "class");
    // An existing but empty folder and an absent one both fail, with different messages, so that
    // staff can tell a wrong path from a class with nothing in it.
    EXPECT_FALSE(readClassFolder(dir.path() / "class", submissions, error));
    EXPECT_NE(error.find("holds no submissions"), std::string::npos) << error;
    EXPECT_FALSE(readClassFolder(dir.path() / "absent", submissions, error));
    EXPECT_NE(error.find("cannot read the class folder"), std::string::npos) << error;

    dir.write("class/anna/submission.bin", "x");
    dir.write("class/anna/PATCH_HERE/p1.diff", "p");
    dir.write("outside/submission.bin", "secret");
    // A link in place of a whole student folder: by default it yields no student at all, not even
    // one with a problem.
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "class" / "linked");
    dir.write("class/link/p1.diff", "p");
    // Here the student folder is real and only the submission is a link. The student is therefore
    // listed, with the submission reported as missing; the regular p1.diff leaves that as the only
    // thing wrong.
    fs::create_symlink(dir.path() / "outside" / "submission.bin",
                       dir.path() / "class" / "link" / "submission.bin");
    fs::create_directories(dir.path() / "class" / "fifo");
    // Opening a FIFO for reading blocks until something writes to it, so reading the folder must
    // list this entry without opening it, or the test would hang.
    mkfifo((dir.path() / "class" / "fifo" / "submission.bin").c_str(), 0600);
    dir.write("class/fifo/p1.diff", "p");
    std::string deep = "class/deep";
    // The file ends up eight folders below "deep" itself, and the test expects it not to be found:
    // that many levels under the student's folder are already past the limit the message speaks
    // of.
    for (int i = 0; i < 8; ++i) {
        deep += "/d";
    }
    dir.write(deep + "/submission.bin", "x");
    // An upload unpacked four folders down is still found.
    dir.write("class/four/a/b/c/submission.bin", "x");
    dir.write("class/four/a/b/c/p1.diff", "p");
    ASSERT_TRUE(readClassFolder(dir.path() / "class", submissions, error)) << error;
    // The five are anna, deep, fifo, four and link, in that order; the indexes below rely on it.
    ASSERT_EQ(submissions.size(), 5u) << "the linked folder is no student";
    EXPECT_EQ(submissions[0].name, "anna");
    EXPECT_EQ(submissions[0].submission, dir.path() / "class" / "anna" / "submission.bin");
    EXPECT_EQ(submissions[1].problem, "no submission.bin (looked 8 folders deep)")
        << "too deep to be a student's";
    EXPECT_EQ(submissions[2].submission, dir.path() / "class" / "fifo" / "submission.bin")
        << "listed, so that grading says it is not a regular file";
    EXPECT_EQ(submissions[3].submission,
              dir.path() / "class" / "four" / "a" / "b" / "c" / "submission.bin");
    EXPECT_EQ(submissions[4].problem, "no submission.bin (looked 8 folders deep)")
        << "a link is not followed";
}

// The name the LMS gave, as every output shows it; two students it would
// name alike keep the names they were handed in with, so that none is
// taken for another.
TEST(ClassLayouts, StudentsAreNamedAsTheLmsNamedThem) {
    // Seven entries make six students, as Cy Doe's two flat files join. Both Ann Lees fall back to
    // their full folder names. The plain folder "dana" also collides with the name taken from
    // "dana_105_...", so that one keeps its long form, while "dana" was handed in under that name
    // anyway.
    const std::vector<ListedEntry> listing = {
        {"Ann Lee_101_assignsubmission_file", true, {"submission.bin", "p1.diff"}},
        {"Ann Lee_102_assignsubmission_file", true, {"submission.bin", "p1.diff"}},
        {"Bo Chen_103_assignsubmission_file", true, {"submission.bin", "p1.diff"}},
        {"Cy Doe_104_1_submission.bin", false, {}},
        {"Cy Doe_104_1_p1.diff", false, {}},
        {"dana", true, {"submission.bin", "p1.diff"}},
        {"dana_105_assignsubmission_file", true, {"submission.bin", "p1.diff"}},
    };
    // Pairs of the shown name and the name handed in. Flat files have no folder to take the second
    // from, so it is built from name and id: "Cy Doe_104".
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Ann Lee_101_assignsubmission_file", "Ann Lee_101_assignsubmission_file"},
        {"Ann Lee_102_assignsubmission_file", "Ann Lee_102_assignsubmission_file"},
        {"Bo Chen", "Bo Chen_103_assignsubmission_file"},
        {"Cy Doe", "Cy Doe_104"},
        {"dana", "dana"},
        {"dana_105_assignsubmission_file", "dana_105_assignsubmission_file"},
    };
    const std::vector<ClassSubmission> submissions = submissionsOf(listing);
    ASSERT_EQ(submissions.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(submissions[i].name, want[i].first);
        EXPECT_EQ(submissions[i].handedIn, want[i].second);
    }
}

// Every file a re-run takes, in its role, from the one listing: where none
// was found, where it was looked for, and whether something not followed
// (a link, a folder) stands there.
TEST(ClassLayouts, EachStudentComesWithEveryFileInItsRole) {
    ListedEntry linked{"linked", true, {"submission.bin", "libproclog.so"}};
    // Links are listed apart from the files, by name only. PATCH_HERE is a link here, so nothing
    // is known of what it holds.
    linked.links = {"PATCH_HERE", "libconnector.so"};
    ListedEntry flatLink{"Emil Rowe_2003_x_libconnector.so", false, {}};
    flatLink.isLink = true;
    // Both anna and Emil have libproclog.so twice, which tests the choice between copies: the
    // folder of the submission goes before the top of the student's folder, and among flat files
    // the later entry wins.
    const std::vector<ListedEntry> listing = {
        {"anna",
         true,
         {"lab/submission.bin", "lab/p1.diff", "lab/libproclog.so", "libproclog.so",
          "libconnector.so"}},
        linked,
        {"Emil Rowe_2003_x_submission.bin", false, {}},
        {"Emil Rowe_2003_x_p1.diff", false, {}},
        {"Emil Rowe_2003_old_libproclog.so", false, {}},
        {"Emil Rowe_2003_x_libproclog.so", false, {}},
        flatLink,
    };
    const std::vector<ClassSubmission> submissions = submissionsOf(listing);
    ASSERT_EQ(submissions.size(), 3u);
    // A flat student has no folder of their own, so folder is empty there; for the others it is
    // the name of the student's folder.
    struct Want {
        StudentFile patch, submission, libproclog, libconnector;
        std::string folder;
    };
    const std::vector<Want> want = {
        {{"Emil Rowe_2003_x_p1.diff", FoundAs::File},
         {"Emil Rowe_2003_x_submission.bin", FoundAs::File},
         {"Emil Rowe_2003_x_libproclog.so", FoundAs::File}, // the last of the listing
         {"Emil Rowe_2003_x_libconnector.so", FoundAs::Other},
         ""},
        {{"anna/lab/p1.diff", FoundAs::File},
         {"anna/lab/submission.bin", FoundAs::File},
         {"anna/lab/libproclog.so", FoundAs::File}, // beside the submission first
         {"anna/libconnector.so", FoundAs::File},   // then at the top
         "anna"},
        {{"linked/PATCH_HERE/p1.diff", FoundAs::Other}, // through a link, not followed
         {"linked/submission.bin", FoundAs::File},
         {"linked/libproclog.so", FoundAs::File},
         {"linked/libconnector.so", FoundAs::Other},
         "linked"},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(submissions[i].name);
        EXPECT_EQ(submissions[i].folder, want[i].folder);
        // The pairs hold references, not copies; submissions and want both outlive the loop.
        const std::pair<const StudentFile&, const StudentFile&> files[] = {
            {submissions[i].patchFile, want[i].patch},
            {submissions[i].submissionFile, want[i].submission},
            {submissions[i].libproclog, want[i].libproclog},
            {submissions[i].libconnector, want[i].libconnector}};
        for (const auto& [got, wanted] : files) {
            // The path is checked for files that were not taken too: for the linked PATCH_HERE it
            // must still name "linked/PATCH_HERE/p1.diff", so a report can say where the file was
            // expected.
            EXPECT_EQ(got.path, wanted.path);
            EXPECT_EQ(got.found, wanted.found) << got.path;
        }
    }
    EXPECT_EQ(submissions[2].problem, "no patch (PATCH_HERE/p1.diff or p1.diff)")
        << "grading never takes a file through a link";
}

TEST(ClassFolderOnDisk, ALinkedStudentFolderIsAStudentOnlyWhenAsked) {
    ScratchDir dir;
    dir.write("class/anna/submission.bin", "x");
    dir.write("class/anna/p1.diff", "p");
    dir.write("class/anna/libconnector.so", "l");
    dir.write("outside/p1.diff", "p");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "class" / "bert");
    // A flat file that is a link is nobody's file.
    fs::create_symlink(dir.path() / "outside" / "p1.diff",
                       dir.path() / "class" / "cleo_4001_x_p1.diff");
    std::vector<ClassSubmission> submissions;
    std::string error;
    ASSERT_TRUE(readClassFolder(dir.path() / "class", submissions, error)) << error;
    // Only anna is left: bert's folder is a link, and so is cleo's flat file.
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0].libconnector.path, dir.path() / "class" / "anna" / "libconnector.so");
    // Anna has no libproclog.so, and nothing else stands in its place, which is Nothing and not
    // Other.
    EXPECT_EQ(submissions[0].libproclog.found, FoundAs::Nothing);

    ClassReadOptions options;
    options.linkedFolders = true;
    // The same vector is passed again and must then hold two students, not three, so a reading
    // replaces the earlier results instead of adding to them. The count also shows that
    // linkedFolders does not let cleo's linked file in.
    ASSERT_TRUE(readClassFolder(dir.path() / "class", submissions, error, options)) << error;
    ASSERT_EQ(submissions.size(), 2u);
    EXPECT_EQ(submissions[1].name, "bert");
    EXPECT_EQ(submissions[1].linkedTo, (dir.path() / "outside").string());
    // Asking for linked folders makes bert visible together with the link's target, but he still
    // carries a problem, so he does not pass for a student who can be graded.
    EXPECT_NE(submissions[1].problem.find("is a symbolic link"), std::string::npos);
}

} // namespace
} // namespace proclog
