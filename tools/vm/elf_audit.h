// What a facility library would do beyond its job, read from its ELF file
// on the host without loading it: the functions it exports that the
// harness takes from the C library or its other libraries (the harness's
// first NEEDED library comes before them, so each export takes their place
// in the whole process), and code it runs on its own at load or unload
// (constructors and destructors past the one of each that the toolchain's
// start files add).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace proclog {

// The names a library must not export: whatever the harness program (its
// ELF bytes) takes from a shared library, less the facility's own; when
// the harness is not at hand (empty or unreadable), the C library's
// functions the run depends on.
std::set<std::string> interposableNames(std::string_view harnessBytes);

// One sentence per finding, naming the library. Evidence is what a facility
// library never needs: an export in the C library's place, code that runs
// after the harness's main has returned, a file the loader took that is not
// a well-formed 64-bit ELF shared object. Code run at load time is only a
// note for staff: a library in C++, or one that opens a log of its own,
// has a constructor by its nature.
struct LibraryAudit {
    std::vector<std::string> evidence;
    std::vector<std::string> notes;
};
LibraryAudit auditLibrary(std::string_view name, std::string_view bytes,
                          const std::set<std::string>& interposable);

} // namespace proclog
