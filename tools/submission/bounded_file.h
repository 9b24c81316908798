// Reading a file that someone else handed in: bounded, regular files only.
#pragma once

#include <cstddef>
#include <string>

namespace proclog {

// Patches are read whole; a bound keeps a hostile folder from filling memory.
inline constexpr std::size_t kMaxPatchBytes = 64u << 20;

// Reads the whole of a regular file of at most `limit` bytes. Anything else
// (missing, unreadable, a folder, a pipe or device, larger than the bound)
// gives false with a one-line reason in `error`. Never blocks on a FIFO.
bool readBoundedFile(const std::string& path, std::size_t limit, std::string& content,
                     std::string& error);

} // namespace proclog
