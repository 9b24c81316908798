#include "similar/canonical_tokens.h"

#include <algorithm>
#include <cctype>

#include "similar/canonical_form.h"

namespace proclog::similar {

namespace {

// Past these, a file is not what a student writes by hand: it is compared
// as written rather than handed to the parser. The budget is a patch's, so
// that many files of junk (libclang takes about 75 us a line of it) cannot
// hold the class up for minutes.
constexpr std::size_t kMaxParsedBytes = 256 * 1024;
constexpr std::size_t kParsedBytesPerPatch = 512 * 1024;
constexpr int kMaxNesting = 64;
constexpr std::size_t kMaxStretch = 2000;
constexpr std::size_t kMostElses = 1000;

bool isC(const std::string& path) {
    return path.ends_with(".c") || path.ends_with(".h");
}

// libclang's parser recurses on nesting, on chains of right-associative or
// unary operators and on else-if chains, on a stack of its own that it
// cannot grow: past what it takes the process dies. So a text is handed to
// it only with brackets nested at most kMaxNesting deep, at most
// kMaxStretch bytes of operators and operands between two of ; , { } (a
// string counted as one), and at most kMostElses else.
bool parserCanTake(std::string_view source) {
    if (source.size() > kMaxParsedBytes) {
        return false;
    }
    int nesting = 0;
    std::size_t stretch = 0;
    std::size_t elses = 0;
    char quote = 0;
    for (std::size_t at = 0; at < source.size(); ++at) {
        const char c = source[at];
        if (quote != 0) {
            if (c == '\\') {
                ++at;
            } else if (c == quote || c == '\n') {
                quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        }
        nesting += (c == '(' || c == '[' || c == '{')   ? 1
                   : (c == ')' || c == ']' || c == '}') ? -1
                                                        : 0;
        stretch = (c == ';' || c == ',' || c == '{' || c == '}') ? 0 : stretch + 1;
        if (source.substr(at, 4) == "else" &&
            (at == 0 || std::isalnum(static_cast<unsigned char>(source[at - 1])) == 0)) {
            ++elses;
        }
        if (nesting > kMaxNesting || stretch > kMaxStretch || elses > kMostElses) {
            return false;
        }
    }
    return true;
}

// The added lines of one run (lines that follow each other in the new
// file) make whole functions; a unit across two runs is two fragments.
bool inOneRun(const PatchFile& file, std::uint32_t first, std::uint32_t last) {
    return last < file.added.size() && first <= last &&
           file.added[last].number - file.added[first].number == static_cast<int>(last - first);
}

// Lines added inside a function that the patch does not add whole: read as
// the body of a function of their own when they are statements whose
// braces close among them. Gives the lines' canonical tokens, or none.
std::vector<CanonicalToken> fragmentForm(const PatchFile& file, std::uint32_t first,
                                         std::uint32_t last) {
    std::string source = "long proclog_fragment(void) { ";
    int depth = 0;
    bool statement = false;
    for (std::uint32_t line = first; line <= last; ++line) {
        for (const char c : file.added[line].text) {
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            statement = statement || c == ';';
            if (depth < 0) {
                return {};
            }
        }
        source += file.added[line].text;
        source += '\n';
    }
    if (depth != 0 || !statement || !parserCanTake(source)) {
        return {};
    }
    source += "}\n";
    bool whole = false;
    std::vector<CodeUnit> units = parseUnits(source, &whole);
    if (!whole || units.size() != 1 || units[0].node.op != "fn" ||
        std::none_of(units[0].node.kids.back().kids.begin(), units[0].node.kids.back().kids.end(),
                     [](const CodeNode& s) { return s.op != "decl" && s.op != "other"; })) {
        return {}; // declarations (prototypes, structs) are compared as written
    }
    std::vector<CanonicalToken> tokens = canonicalForm(std::move(units));
    // What the wrapper adds is not the student's: the function's head and
    // its braces go (a table a switch became may come before it).
    const std::uint32_t fn = tokenKind("fn"), open = tokenKind("{"), close = tokenKind("}");
    const auto head = std::find_if(tokens.begin(), tokens.end(),
                                   [&](const CanonicalToken& t) { return t.kind == fn; });
    if (head == tokens.end() || head + 1 == tokens.end() || (head + 1)->kind != open) {
        return {};
    }
    int braces = 0;
    auto end = head + 1;
    for (; end != tokens.end(); ++end) {
        braces += end->kind == open ? 1 : end->kind == close ? -1 : 0;
        if (braces == 0) {
            break;
        }
    }
    if (end == tokens.end()) {
        return {};
    }
    tokens.erase(end);
    tokens.erase(head, head + 2);
    for (CanonicalToken& token : tokens) {
        token.line = first + std::min(token.line, last - first);
    }
    return tokens;
}

} // namespace

TokenStream tokenize(const ParsedPatch& patch) {
    const TokenStream raw = rawTokens(patch);
    TokenStream out;
    out.lineHashes = raw.lineHashes;
    std::uint32_t firstLine = 0; // of the file, counted over the patch
    std::size_t budget = kParsedBytesPerPatch;
    for (std::size_t f = 0; f < patch.files.size(); ++f) {
        const PatchFile& file = patch.files[f];
        const std::size_t rawBegin = raw.fileStarts[f];
        const std::size_t rawEnd =
            f + 1 < raw.fileStarts.size() ? raw.fileStarts[f + 1] : raw.kinds.size();
        out.fileStarts.push_back(out.kinds.size());

        std::vector<CodeUnit> units;
        if (isC(file.path()) && !file.added.empty()) {
            std::string source;
            for (const AddedLine& line : file.added) {
                source += line.text;
                source += '\n';
            }
            if (source.size() <= budget && parserCanTake(source)) {
                budget -= source.size();
                units = parseUnits(source);
            }
        }
        std::erase_if(units, [&](const CodeUnit& unit) {
            return !inOneRun(file, unit.firstLine, unit.lastLine);
        });
        std::vector<bool> covered(file.added.size(), false);
        for (const CodeUnit& unit : units) {
            for (std::uint32_t line = unit.firstLine; line <= unit.lastLine; ++line) {
                covered[line] = true;
            }
        }
        // A new file's lines outside its functions are at file scope.
        std::vector<CanonicalToken> fragments;
        const bool isNew =
            file.oldPath == kNoFile || (file.hunks.size() == 1 && file.hunks[0].oldCount == 0);
        const bool inside = isC(file.path()) && !isNew;
        for (std::uint32_t first = 0; inside && first < file.added.size();) {
            std::uint32_t last = first;
            while (!covered[first] && last + 1 < file.added.size() && !covered[last + 1] &&
                   inOneRun(file, last, last + 1)) {
                ++last;
            }
            if (!covered[first]) {
                const std::size_t size = last - first + 1;
                std::vector<CanonicalToken> form;
                if (size * 80 <= budget) {
                    budget -= size * 80;
                    form = fragmentForm(file, first, last);
                }
                if (!form.empty()) {
                    fragments.insert(fragments.end(), form.begin(), form.end());
                    std::fill(covered.begin() + first, covered.begin() + last + 1, true);
                }
            }
            first = last + 1;
        }
        for (std::size_t i = rawBegin; i < rawEnd; ++i) {
            if (!covered[raw.lines[i] - firstLine]) {
                out.kinds.push_back(raw.kinds[i]);
                out.lines.push_back(raw.lines[i]);
            }
        }
        for (const CanonicalToken& token : fragments) {
            out.kinds.push_back(token.kind);
            out.lines.push_back(firstLine + token.line);
        }
        for (const CanonicalToken& token : canonicalForm(std::move(units))) {
            out.kinds.push_back(token.kind);
            out.lines.push_back(firstLine +
                                std::min<std::uint32_t>(
                                    token.line, static_cast<std::uint32_t>(file.added.size()) - 1));
        }
        firstLine += static_cast<std::uint32_t>(file.added.size());
    }
    return out;
}

} // namespace proclog::similar
