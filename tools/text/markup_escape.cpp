#include "text/markup_escape.h"

#include <array>

#include "text/text_escape.h"

namespace proclog {

namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";

// The UTF-8 sequence at `at`: its length when well-formed, else the length
// of its longest start that could still begin one (the lead byte at least).
// That start stands for one U+FFFD, as the Unicode standard recommends and
// JSON libraries write it; the byte that broke it is read again.
struct Utf8Sequence {
    std::size_t length;
    bool wellFormed;
};

// The lead byte fixes the length and the range of the second byte; later bytes run from 0x80 to
// 0xbf. E2 82 41 gives {2, false}, so one U+FFFD is written and 41 is read again as "A".
Utf8Sequence sequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After E0 a second byte below A0 would spell a character that fits in two bytes, which
        // UTF-8 forbids.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        // U+10FFFF, the last code point, is F4 8F BF BF, so a second byte above 8F is out of
        // range.
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        // No sequence starts with a continuation byte, C0, C1 or F5 and above.
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size() || byte(at + i) < (i == 1 ? low : 0x80) ||
            byte(at + i) > (i == 1 ? high : 0xbf)) {
            return {i, false};
        }
    }
    return {length, true};
}

constexpr const char* entityOf(char c, bool xml) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return xml ? "&apos;" : "&#39;";
    default:
        return nullptr;
    }
}

constexpr bool plainText(unsigned char byte) {
    // Carriage return and 0x7f are left out, so both end as U+FFFD in cleaned text.
    return (byte >= 0x20 && byte < 0x7f) || byte == '\t' || byte == '\n';
}

using ByteSet = std::array<bool, 256>;

template <typename Keeps> constexpr ByteSet bytesKept(const Keeps& keeps) {
    ByteSet kept{};
    // Bytes from 0x80 stay false, which is what sends them to the UTF-8 check.
    for (unsigned byte = 0; byte < 0x80; ++byte) {
        kept[byte] = keeps(static_cast<unsigned char>(byte));
    }
    return kept;
}

// The ASCII bytes each format takes as they are; every other byte is looked at.
constexpr ByteSet kPlainText = bytesKept(plainText);
// Whether a byte has an entity does not depend on the `xml` flag, so this table serves HTML as
// well.
constexpr ByteSet kMarkupText = bytesKept([](unsigned char byte) {
    return plainText(byte) && entityOf(static_cast<char>(byte), true) == nullptr;
});
constexpr ByteSet kJsonText =
    bytesKept([](unsigned char byte) { return byte >= 0x20 && byte != '"' && byte != '\\'; });

// Copies `text` to `out` in one pass, plain runs whole: a byte of `kept` is
// kept, a well-formed UTF-8 sequence is kept, a broken one becomes U+FFFD,
// and another ASCII byte is kept unless `escape(byte)` returns what stands
// for it.
template <typename Escape>
void appendReplacing(std::string& out, std::string_view text, const ByteSet& kept,
                     const Escape& escape) {
    // Where the text not yet copied begins. For "a<b" as markup, "a" and the entity go out at
    // index 1, `run` becomes 2 and the last append copies "b".
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (kept[static_cast<unsigned char>(text[i])]) {
            ++i;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const Utf8Sequence sequence = sequenceAt(text, i);
            if (!sequence.wellFormed) {
                out.append(text.substr(run, i - run));
                out += kReplacement;
                run = i + sequence.length;
            }
            i += sequence.length;
            continue;
        }
        const std::string_view stand = escape(byte);
        if (stand.empty()) {
            ++i;
            continue;
        }
        out.append(text.substr(run, i - run));
        out += stand;
        run = ++i;
    }
    out.append(text.substr(run));
}

} // namespace

std::string cleanUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendReplacing(out, text, kPlainText, [](unsigned char byte) {
        return plainText(byte) ? std::string_view() : kReplacement;
    });
    return out;
}

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    char control[] = "\\u00XX";
    out += '"';
    appendReplacing(out, text, kJsonText, [&](unsigned char byte) -> std::string_view {
        switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            if (byte >= 0x20) {
                return {};
            }
            control[4] = kHex[byte >> 4];
            control[5] = kHex[byte & 0xf];
            return control;
        }
    });
    out += '"';
}

void appendMarkupEscaped(std::string& out, std::string_view text, bool xml) {
    appendReplacing(out, text, kMarkupText, [xml](unsigned char byte) {
        // The entity is looked up first: "&" and "<" are plain text too and would otherwise be
        // kept as they are.
        const char* entity = entityOf(static_cast<char>(byte), xml);
        return entity != nullptr ? std::string_view(entity)
               : plainText(byte) ? std::string_view()
                                 : kReplacement;
    });
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendMarkupEscaped(out, text, false);
    return out;
}

namespace {

// What splits a cell for some spreadsheet: the comma, and on import the
// semicolon and the tab of other locales, and the line breaks.
constexpr std::string_view kCsvSplitters = ",;\t\r\n";
// What makes a spreadsheet read the rest of a cell as a formula.
constexpr std::string_view kFormulaStarts = "=+-@\t\r";

// An optional minus, digits and an optional fraction: what the tool writes
// as a number, which a spreadsheet keeps a number.
bool plainNumber(std::string_view text) {
    std::size_t at = text.starts_with('-') ? 1 : 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at > from;
    };
    if (!digits()) {
        return false;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) {
            return false;
        }
    }
    return at == text.size();
}

} // namespace

std::string csvField(std::string_view text) {
    if (plainNumber(text)) {
        return std::string(text);
    }
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Each piece that a split at any of the splitters would make a cell
        // of its own begins as text.
        if ((i == 0 || kCsvSplitters.find(text[i - 1]) != std::string_view::npos) &&
            kFormulaStarts.find(c) != std::string_view::npos) {
            cell += '\'';
        }
        if (c == '"') {
            cell += '"';
        }
        quoted = quoted || c == '"' || kCsvSplitters.find(c) != std::string_view::npos;
        cell += c;
    }
    return quoted ? "\"" + cell + "\"" : cell;
}

std::string tapDescription(std::string_view text) {
    std::string out;
    appendTapDescription(out, text);
    return out;
}

void appendTapDescription(std::string& out, std::string_view text) {
    // Remembers where this text begins, so that a "#" already in `out` is not touched.
    const std::size_t start = out.size();
    appendEscaped(out, text, 400);
    // The insertion moves the "#" to hash + 1, so the search resumes at hash + 2; any earlier and
    // it would find the same one forever. "a#b" becomes "a\#b".
    for (std::size_t hash = out.find('#', start); hash != std::string::npos;
         hash = out.find('#', hash + 2)) {
        out.insert(hash, 1, '\\');
    }
}

} // namespace proclog
