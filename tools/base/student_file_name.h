// A student's name, which may hold any bytes, as one file name.
#pragma once

#include <string>
#include <string_view>

namespace proclog {

// `text` with every byte but letters, digits, '.', '-' and '_' as '_'. Not
// a name on its own (it may be empty or begin with a dot): for a name made
// whole and distinct by what stands before it, as a page's number.
std::string safeFileNameBytes(std::string_view text);

// A file name for the student `name` on its own: its safe bytes, a '_'
// before a leading dot (or for an empty name), at most 200 bytes, and where
// that changed the name (or it already ends the way such a name does) a
// dash and 8 hex digits of its digest, so that two names never share one
// and the result stays within a file name's 255 bytes.
std::string studentFileName(const std::string& name);

} // namespace proclog
