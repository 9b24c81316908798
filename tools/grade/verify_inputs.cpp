/*
 * Collects the patch, the two libraries and the submission of each student in a class folder, and
 * notes what is wrong with them. findStudents resolves the class folder first, because
 * acceptedFile compares resolved paths against it, and then loads each accepted library for
 * isSharedObject. A student's faults are joined in that student's problem text and do not stop the
 * walk; only a class folder that cannot be read makes findStudents return false.
 */
#include "grade/verify_inputs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <elf.h>

#include "grade/bounded_file.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

void addProblem(std::string& problems, const std::string& problem) {
    problems += (problems.empty() ? "" : "; ") + problem;
}

// The file at `path` if it is a regular file that stays in the class folder
// once symbolic links are followed; else empty, with the reason added.
fs::path acceptedFile(const fs::path& path, const fs::path& root, const std::string& label,
                      std::string& problems) {
    std::error_code error;
    // Looks at the entry itself without following a link, so a link whose target is gone is not
    // reported as absent.
    if (!fs::exists(fs::symlink_status(path, error))) {
        addProblem(problems, "no " + label);
        return {};
    }
    // Links and ".." are resolved before the containment test, which compares names only and would
    // otherwise accept a link inside the folder that points elsewhere.
    const fs::path real = fs::weakly_canonical(path, error);
    if (error || !isInside(real, root)) {
        addProblem(problems, label + " leads outside the class folder");
        return {};
    }
    if (!fs::is_regular_file(real, error)) {
        addProblem(problems, label + " is not a regular file");
        return {};
    }
    return real;
}

} // namespace

// Compares whole path components, so /class/ab is not inside /class/a, as it would be with a
// string prefix. The root counts as inside itself. The disk is not consulted, so both paths must
// already be resolved.
bool isInside(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, ignored] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

bool isSharedObject(const std::string& content, std::string& why) {
    Elf64_Ehdr header{};
    if (content.size() < sizeof header || std::memcmp(content.data(), ELFMAG, SELFMAG) != 0) {
        why = "not an ELF file";
        return false;
    }
    std::memcpy(&header, content.data(), sizeof header);
    // ET_DYN also covers position-independent executables, so this test alone does not single out
    // libraries; the search for PT_INTERP below does that.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_machine != EM_X86_64 ||
        header.e_type != ET_DYN) {
        why = "not an x86-64 shared object";
        return false;
    }
    const std::uint64_t tableEnd =
        header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    // e_phoff is tested by itself because a huge offset could wrap the sum in tableEnd to a small
    // number. After this test each header read in the loop lies within content.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff > content.size() ||
        tableEnd > content.size()) {
        why = "a damaged ELF program header table";
        return false;
    }
    for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program{};
        // Copied out rather than read through a cast pointer, since the offset comes from the file
        // and need not be aligned.
        std::memcpy(&program, content.data() + header.e_phoff + i * sizeof program, sizeof program);
        if (program.p_type == PT_INTERP) {
            why = "an executable, not a library";
            return false;
        }
    }
    return true;
}

bool findStudents(const fs::path& classDir, std::vector<StudentFiles>& students,
                  std::string& error) {
    std::error_code failure;
    const fs::path root = fs::canonical(classDir, failure);
    if (failure || !fs::is_directory(root, failure)) {
        error = "cannot read the class folder " + classDir.string();
        return false;
    }
    fs::directory_iterator it(root, failure);
    if (failure) {
        error = "cannot read the class folder " + classDir.string() + ": " + failure.message();
        return false;
    }
    // Cleared only once the folder can be read, so an early failure leaves the caller's list as it
    // was.
    students.clear();
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        // is_directory follows links, so linked folders need their own test to be skipped.
        if (name.starts_with(".") || !entry.is_directory(failure) || entry.is_symlink(failure)) {
            continue;
        }
        StudentFiles student;
        student.name = name;
        student.folder = entry.path();
        const fs::path nested = entry.path() / "PATCH_HERE" / "p1.diff";
        std::string problem;
        // Whatever stands at the nested path takes precedence, even if it is then refused; the
        // p1.diff beside it is not tried as a second choice.
        student.patch = acceptedFile(
            fs::exists(fs::symlink_status(nested, failure)) ? nested : entry.path() / "p1.diff",
            root, "p1.diff", problem);
        student.libproclog =
            acceptedFile(entry.path() / "libproclog.so", root, "libproclog.so", problem);
        student.libconnector =
            acceptedFile(entry.path() / "libconnector.so", root, "libconnector.so", problem);
        student.submission =
            acceptedFile(entry.path() / "submission.bin", root, "submission.bin", problem);
        // An empty path was already reported by acceptedFile. For the others, why comes from
        // whichever step failed first, the reading or the ELF test.
        for (const fs::path* library : {&student.libproclog, &student.libconnector}) {
            std::string content;
            std::string why;
            if (!library->empty() &&
                (!readBoundedFile(library->string(), kMaxLibraryBytes, content, why) ||
                 !isSharedObject(content, why))) {
                addProblem(problem, library->filename().string() + ": " + why);
            }
        }
        student.problem = problem;
        students.push_back(std::move(student));
    }
    // Directory iteration has no defined order; sorting makes the result the same from run to run.
    std::sort(students.begin(), students.end(),
              [](const StudentFiles& a, const StudentFiles& b) { return a.name < b.name; });
    return true;
}

} // namespace proclog
