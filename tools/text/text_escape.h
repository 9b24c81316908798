// Showing untrusted text on one terminal line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace proclog {

// Printable ASCII as is; line feed, tab and carriage return as \n, \t, \r;
// every other byte as \xNN; a backslash doubled unless `text` is escaped
// already. Cut after `limit` input bytes with "...".
std::string escaped(std::string_view text, std::size_t limit = 200, bool doubleBackslash = true);
// The same, appended to `out`.
void appendEscaped(std::string& out, std::string_view text, std::size_t limit = 200,
                   bool doubleBackslash = true);

// escaped() between double quotes.
std::string quoted(std::string_view text);

} // namespace proclog
