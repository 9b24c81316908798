/*
 * Makes untrusted text fit for HTML, XML, CSV and TAP output. The HTML and XML escapers share one
 * routine, which first replaces malformed UTF-8 and control characters and then escapes the markup
 * characters. CSV and TAP fields do not pass through that cleaning: CSV has its own quoting, and
 * TAP builds on the general text escaper.
 */
#include "grade/markup_escape.h"

#include "grade/text_escape.h"

namespace proclog {

namespace {

// U+FFFD, the Unicode replacement character, encoded as UTF-8.
constexpr std::string_view kReplacement = "\xef\xbf\xbd";

// Length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // The bounds apply to the second byte only. Some lead bytes narrow them to shut out overlong
    // forms, surrogates and values above U+10FFFF: after 0xe0 it must be at least 0xa0, after 0xf4
    // at most 0x8f.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is never read past
    // it.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) {
            return 0;
        }
    }
    return length;
}

std::string markupEscape(std::string_view text, bool xml) {
    const std::string clean = cleanUtf8(text);
    std::string out;
    out.reserve(clean.size() + clean.size() / 8);
    for (const char c : clean) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            // XML predefines the apos entity but HTML 4 does not, so HTML gets the numeric form.
            out += xml ? "&apos;" : "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string cleanUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Tab and newline stay, but a carriage return counts as a control character and is
            // replaced.
            const bool control = (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
            if (control) {
                out += kReplacement;
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(text, i);
        if (length == 0) {
            out += kReplacement;
            // Only one byte is skipped, so the next is judged afresh: the bytes e2 82 41 give two
            // replacements and then the letter A.
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string htmlEscape(std::string_view text) {
    return markupEscape(text, false);
}

std::string xmlEscape(std::string_view text) {
    return markupEscape(text, true);
}

std::string csvField(std::string_view text) {
    // A spreadsheet may run a cell that starts with one of these as a formula, so an apostrophe
    // goes in front: =1+2 becomes '=1+2. A negative number such as -5 gets one as well.
    const bool formulaLike =
        !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    const std::string cell = (formulaLike ? "'" : "") + std::string(text);
    if (cell.find_first_of(",\"\n\r") == std::string::npos) {
        return cell;
    }
    std::string quotedText = "\"";
    for (const char c : cell) {
        // Quotes are doubled inside the quoted cell, so a"b is written as "a""b".
        quotedText += c;
        if (c == '"') {
            quotedText += '"';
        }
    }
    return quotedText + "\"";
}

std::string tapDescription(std::string_view text) {
    std::string out;
    // In TAP a bare # can start a directive such as SKIP. It is escaped after the general pass, so
    // that pass cannot escape the added backslash again.
    for (const char c : escaped(text, 400)) {
        if (c == '#') {
            out += "\\#";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace proclog
