// The three layouts a class folder arrives in, which each graded row names.
#pragma once

namespace proclog {

enum class ClassLayout {
    FolderPerStudent, // NAME/submission.bin and NAME/PATCH_HERE/p1.diff (or NAME/p1.diff)
    LmsFolders,       // "Full Name_12345_assignsubmission_file/", anything inside
    FlatFiles,        // "Full Name_12345_..._submission.bin" beside "..._p1.diff"
};

const char* layoutName(ClassLayout layout);

} // namespace proclog
