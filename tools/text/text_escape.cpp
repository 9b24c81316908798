/*
 * Writes bytes as one line of printable ASCII, reading at most `limit` of them and adding "..." if
 * some are left. escaped and quoted are wrappers that return what appendEscaped adds to an empty
 * string.
 */
#include "text/text_escape.h"

namespace proclog {

std::string escaped(std::string_view text, std::size_t limit, bool doubleBackslash) {
    std::string out;
    out.reserve((text.size() < limit ? text.size() : limit) + 3);
    appendEscaped(out, text, limit, doubleBackslash);
    return out;
}

void appendEscaped(std::string& out, std::string_view text, std::size_t limit,
                   bool doubleBackslash) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The limit counts bytes read, not written: one byte can become four, as 0x1b does in \x1b.
    const std::size_t shown = text.size() < limit ? text.size() : limit;
    for (std::size_t i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            // Plain runs are copied whole.
            std::size_t end = i + 1;
            while (end < shown && text[end] >= 0x20 && text[end] < 0x7f && text[end] != '\\') {
                ++end;
            }
            out.append(text.substr(i, end - i));
            // The loop's own ++i then lands on `end`.
            i = end - 1;
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\\' && doubleBackslash) {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            // Just a single backslash comes here, as other printable bytes went with a run.
            out += static_cast<char>(byte);
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    // A text of exactly `limit` bytes gets no dots.
    if (shown < text.size()) {
        out += "...";
    }
}

std::string quoted(std::string_view text) {
    return "\"" + escaped(text) + "\"";
}

} // namespace proclog
