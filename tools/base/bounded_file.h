// Reading a file that someone else handed in: bounded, regular files only.
#pragma once

#include <cstddef>
#include <string>

namespace proclog {

// Patches are read whole; a bound keeps a hostile folder from filling memory.
inline constexpr std::size_t kMaxPatchBytes = 64u << 20;
// A student's library is read whole; no real one comes near this.
inline constexpr std::size_t kMaxLibraryBytes = 64u << 20;

// Whether a symbolic link at the path itself is followed or refused.
enum class LastLink { Follow, Refuse };

// Reads the whole of a regular file of at most `limit` bytes. Anything else
// (missing, unreadable, a folder, a pipe or device, larger than the bound,
// a link when refused) gives false with a one-line reason in `error`.
// Never blocks on a FIFO.
bool readBoundedFile(const std::string& path, std::size_t limit, std::string& content,
                     std::string& error, LastLink link = LastLink::Follow);

} // namespace proclog
