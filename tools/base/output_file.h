// Writing an output that a grader named: "-" is standard output, any other
// name a file that is replaced whole or not at all.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace proclog {

// False with a one-line `error` when the file cannot be written; an older
// file of that name is then left as it was.
bool writeOutput(const std::string& path, const std::function<void(std::ostream&)>& write,
                 std::ostream& standardOutput, std::string& error);

// Fills the folder `dir` names by `fill(folder, fresh, error)`. When `dir`
// does not exist yet, `folder` is a new one beside it that becomes `dir`
// only when `fill` succeeded, and goes away when it did not (`fresh` is
// true: files may be written in place); else `folder` is `dir` itself and
// `fill` should replace each file whole. False with a one-line `error`.
bool writeFolder(
    const std::string& dir,
    const std::function<bool(const std::string& folder, bool fresh, std::string& error)>& fill,
    std::string& error);

} // namespace proclog
