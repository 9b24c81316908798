#include "base/student_file_name.h"

#include "seal/seal.h"

namespace proclog {

std::string safeFileNameBytes(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    return safe;
}

std::string studentFileName(const std::string& name) {
    std::string safe = safeFileNameBytes(name);
    if (safe.empty() || safe.starts_with(".")) {
        safe.insert(0, "_");
    }
    // Room for the suffix within a file name's 255 bytes.
    constexpr std::size_t kLongest = 200;
    if (safe.size() > kLongest) {
        safe.resize(kLongest);
    }
    // A name that already ends the way a suffix does gets one too, so that
    // "a b" (a_b-C8687A08) and a student named a_b-C8687A08 stay apart.
    const auto looksSuffixed = [](const std::string& text) {
        return text.size() > 9 && text[text.size() - 9] == '-' &&
               text.find_first_not_of("0123456789abcdefABCDEF", text.size() - 8) ==
                   std::string::npos;
    };
    if (safe != name || looksSuffixed(safe)) {
        safe += "-" + digestText(name).substr(0, 8);
    }
    return safe;
}

} // namespace proclog
