// Putting text from students (folder names, file names, transcript lines)
// into the formats the grader writes, so that it stays text in each.
#pragma once

#include <string>
#include <string_view>

namespace proclog {

// Valid UTF-8 kept; every byte that is not, and every control character but
// tab and line feed, becomes U+FFFD. What XML 1.0 and HTML accept as text.
std::string cleanUtf8(std::string_view text);

// For element text and attribute values alike: the text cleaned as by
// cleanUtf8, with & < > " ' as entities (&apos; in XML, &#39; in HTML).
std::string htmlEscape(std::string_view text);
void appendMarkupEscaped(std::string& out, std::string_view text, bool xml);

// A JSON string, quotes included, appended to `out`: as a JSON library
// writes it with invalid bytes replaced by U+FFFD and no escaping of UTF-8.
void appendJsonString(std::string& out, std::string_view text);

// A CSV cell, for a spreadsheet that splits on a comma, a semicolon or a
// tab: quoted (quotes doubled) when it holds any of them, a quote or a line
// break; every piece that would begin a cell and could start a formula
// there (=, +, -, @, tab, CR) begins with an apostrophe. A number (-1, 2.5)
// stays as it is.
std::string csvField(std::string_view text);

// One TAP description: one line, and no "#" that would start a directive.
std::string tapDescription(std::string_view text);
void appendTapDescription(std::string& out, std::string_view text);

} // namespace proclog
