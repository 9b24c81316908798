#include "similar/canonical_tokens.h"

#include <algorithm>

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

bool isC(const std::string& path) {
    return path.ends_with(".c") || path.ends_with(".h");
}

bool parserCanTake(std::string_view source) {
    if (source.size() > kMaxParsedBytes) {
        return false;
    }
    int nesting = 0;
    for (const char c : source) {
        nesting += (c == '(' || c == '[' || c == '{')   ? 1
                   : (c == ')' || c == ']' || c == '}') ? -1
                                                        : 0;
        if (nesting > kMaxNesting) {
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
        for (std::size_t i = rawBegin; i < rawEnd; ++i) {
            if (!covered[raw.lines[i] - firstLine]) {
                out.kinds.push_back(raw.kinds[i]);
                out.lines.push_back(raw.lines[i]);
            }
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
