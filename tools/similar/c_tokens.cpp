/*
 * Reduces the lines a patch adds to a stream of C token kinds in which names, numbers and base
 * types no longer tell programs apart. rawTokens runs one FileTokenizer over each file's added
 * lines, and every token it emits is a hash from tokenKind stored beside the number of its line.
 * Comments, quotes and strings may run over several lines, so the tokenizer carries that state
 * from one addLine to the next and lines must be fed in order. At the end the kinds are folded
 * into one hash per line.
 */
#include "similar/c_tokens.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

namespace proclog::similar {

namespace {

// Each of these words becomes the same kind "T", so changing int to long changes nothing, but
// "unsigned long" gives two tokens where "long" gives one.
constexpr std::array<std::string_view, 13> kBaseTypes = {
    "int",    "long",  "short", "char", "unsigned", "signed", "float",
    "double", "_Bool", "bool",  "void", "size_t",   "ssize_t"};
// These leave no token at all, so adding or removing a const does not show.
constexpr std::array<std::string_view, 6> kDropped = {"const",  "volatile", "register",
                                                      "inline", "static",   "__inline"};
// Keywords keep a kind of their own. The preprocessor's words are here too, as the "#" before them
// is just another one-byte token.
constexpr std::array<std::string_view, 26> kKeywords = {
    "auto",  "break",   "case",   "continue", "default", "do",     "else",   "enum",    "extern",
    "for",   "goto",    "if",     "return",   "sizeof",  "struct", "switch", "typedef", "union",
    "while", "include", "define", "ifdef",    "ifndef",  "endif",  "elif",   "undef"};
// Longest first, so that the longest operator at a place is taken.
constexpr std::array<std::string_view, 25> kOperators = {
    "<<=", ">>=", "...", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&",
    "||",  "+=",  "-=",  "*=", "/=", "%=", "&=", "|=", "^=", "##", "::", "<:"};

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isWordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}
bool isWordByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

enum class Open { Nothing, BlockComment, String, Character };

// Holds what must outlast a line: the comment or quote still open, and whether the last token was
// a string. A new one for each file keeps an unclosed comment from swallowing the next file.
struct FileTokenizer {
    TokenStream& stream;
    std::uint32_t line = 0;
    Open open = Open::Nothing;
    bool lastWasString = false;

    void emit(std::uint32_t kind) {
        stream.kinds.push_back(kind);
        stream.lines.push_back(line);
    }
    void emitString() {
        // "ab" "cd" is one string to the compiler.
        if (!lastWasString) {
            emit(tokenKind("S"));
        }
        lastWasString = true;
    }

    // Moves past the rest of a quoted text opened before `at`; true when it
    // closed on this line.
    bool skipQuoted(std::string_view text, std::size_t& at, char quote) {
        // A backslash skips the byte after it, so an escaped quote does not close the text. At the
        // end of a line that step goes one past the size, which is why `at` is set back below.
        while (at < text.size()) {
            if (text[at] == '\\') {
                at += 2;
            } else if (text[at++] == quote) {
                return true;
            }
        }
        at = text.size();
        return false;
    }

    // "static int n = 10;" gives the kinds T, I, "=", N and ";". Blanks and comments leave
    // lastWasString alone, so strings with only those between them still count as one, even across
    // lines.
    void addLine(std::string_view text) {
        std::size_t at = 0;
        while (at < text.size()) {
            if (open == Open::BlockComment) {
                const std::size_t end = text.find("*/", at);
                if (end == std::string_view::npos) {
                    return;
                }
                at = end + 2;
                open = Open::Nothing;
                continue;
            }
            if (open == Open::String || open == Open::Character) {
                const char quote = open == Open::String ? '"' : '\'';
                if (skipQuoted(text, at, quote)) {
                    open = Open::Nothing;
                }
                continue;
            }
            const char c = text[at];
            if (std::isspace(static_cast<unsigned char>(c)) != 0) {
                ++at;
                continue;
            }
            const std::string_view rest = text.substr(at);
            if (rest.starts_with("//")) {
                return;
            }
            if (rest.starts_with("/*")) {
                open = Open::BlockComment;
                at += 2;
                continue;
            }
            if (c == '"' || c == '\'') {
                if (c == '"') {
                    emitString();
                } else {
                    lastWasString = false;
                    emit(tokenKind("N"));
                }
                ++at;
                if (!skipQuoted(text, at, c)) {
                    open = c == '"' ? Open::String : Open::Character;
                }
                continue;
            }
            lastWasString = false;
            if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
                (c == '.' && at + 1 < text.size() &&
                 std::isdigit(static_cast<unsigned char>(text[at + 1])) != 0)) {
                // A pp-number: digits, letters, dots and signed exponents.
                ++at;
                // The sign test looks at the byte before, which exists because the first byte has
                // already been passed. "1e-5" is one number, while "12+3" is a number, a "+" and a
                // number.
                while (at < text.size() && (isWordByte(text[at]) || text[at] == '.' ||
                                            ((text[at] == '+' || text[at] == '-') &&
                                             std::strchr("eEpP", text[at - 1]) != nullptr))) {
                    ++at;
                }
                emit(tokenKind("N"));
                continue;
            }
            if (isWordStart(c)) {
                std::size_t end = at + 1;
                while (end < text.size() && isWordByte(text[end])) {
                    ++end;
                }
                const std::string_view word = text.substr(at, end - at);
                at = end;
                if (isOneOf(word, kDropped)) {
                    continue;
                }
                if (isOneOf(word, kBaseTypes)) {
                    emit(tokenKind("T"));
                } else if (isOneOf(word, kKeywords)) {
                    emit(tokenKind(word));
                } else {
                    emit(tokenKind("I"));
                }
                continue;
            }
            // Braces give no token, so putting them round a single statement does not change the
            // stream.
            if (c == '{' || c == '}') {
                ++at;
                continue;
            }
            // A byte that begins no listed operator is a token of its own.
            std::size_t length = 1;
            for (const std::string_view op : kOperators) {
                if (rest.starts_with(op)) {
                    length = op.size();
                    break;
                }
            }
            emit(tokenKind(rest.substr(0, length)));
            at += length;
        }
    }
};

} // namespace

// The cast keeps bytes from 0x80 up from being sign-extended, so the hash is the same whether char
// is signed or not. The one-letter kinds cannot be mistaken for a name in the code, since a name
// is emitted as "I" and never by its own text.
std::uint32_t tokenKind(std::string_view text) {
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

TokenStream rawTokens(const ParsedPatch& patch) {
    TokenStream stream;
    // Counts added lines through the whole patch, not within a file, so it can index lineHashes
    // directly; it is not the line number in the student's file.
    std::uint32_t line = 0;
    for (const PatchFile& file : patch.files) {
        // A file without added tokens gets the same start as the file after it.
        stream.fileStarts.push_back(stream.kinds.size());
        FileTokenizer tokenizer{stream};
        for (const AddedLine& added : file.added) {
            tokenizer.line = line++;
            tokenizer.addLine(added.text);
        }
    }
    // The order of tokens matters to the hash, as each step multiplies what came before. A line
    // with no tokens, such as a comment or a lone brace, keeps 0.
    stream.lineHashes.assign(line, 0);
    for (std::size_t i = 0; i < stream.kinds.size(); ++i) {
        std::uint64_t& hash = stream.lineHashes[stream.lines[i]];
        hash = (hash ^ stream.kinds[i]) * 0x100000001b3ull;
    }
    return stream;
}

} // namespace proclog::similar
