#pragma once

#include <cctype>
#include <string>

namespace proclog::testing {

// A parameter's text made fit for a GoogleTest name.
inline std::string testName(std::string text) {
    for (char& c : text) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return text.empty() ? "none" : text;
}

} // namespace proclog::testing
