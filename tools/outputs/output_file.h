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

} // namespace proclog
