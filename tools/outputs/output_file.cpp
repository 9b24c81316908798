/*
 * Writes an output through a caller's function, either to standard output for "-" or to a
 * temporary file that is renamed onto the path once it is complete.
 */
#include "outputs/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace proclog {

bool writeOutput(const std::string& path, const std::function<void(std::ostream&)>& write,
                 std::ostream& standardOutput, std::string& error) {
    if (path == "-") {
        write(standardOutput);
        standardOutput.flush();
        if (!standardOutput) {
            error = "cannot write to standard output";
            return false;
        }
        return true;
    }
    // Standing beside the target keeps the rename within one directory; the process id separates
    // concurrent runs.
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file) {
            write(file);
            // Closing flushes the buffer, so a late write error shows in the check below.
            file.close();
        }
        if (!file) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace proclog
