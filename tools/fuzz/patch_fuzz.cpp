// libFuzzer target over the patch reader (every path it gives canonical or
// refused in one line), the C tokenizer, winnowing and the comparison of
// two patches with its outputs. The input is two patches split at the first
// NUL byte (one patch, compared with itself, without).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "fuzz_require.h"
#include "similar/similar_report.h"

// Checks each stage before its result feeds the next: the parsed patch, its tokens, the
// fingerprints of three authors, then the pairs compared and written out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace proclog;
    using namespace proclog::similar;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    // Without a NUL, split is npos and substr takes the whole input. Later NULs stay in the second
    // patch.
    const std::string_view first = input.substr(0, split);
    const std::string_view second =
        split == std::string_view::npos ? first : input.substr(split + 1);

    const ParsedPatch parsed = parsePatch(first);
    for (const std::string& refused : parsed.refusedPaths) {
        fuzzRequire(refused.starts_with("the patch names a path that is not canonical: ") &&
                    std::none_of(refused.begin(), refused.end(), [](char c) {
                        // The cast matters where char is signed: byte 0xC3 would be negative and
                        // wrongly count as a control character.
                        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                    }));
    }
    if (parsed.refusedPaths.empty()) {
        for (const std::string& path : namedPaths(parsed)) {
            fuzzRequire(pathFault(path).empty());
        }
    }
    for (const PatchFile& file : parsed.files) {
        std::size_t lines = 0;
        for (const PatchHunk& hunk : file.hunks) {
            fuzzRequire(hunk.text.starts_with("@@ -") && hunk.text.ends_with("\n"));
            lines += static_cast<std::size_t>(std::count(hunk.text.begin(), hunk.text.end(), '\n'));
        }
        // Each header, added line and removed line takes a line of its own in the hunk text. A
        // hunk with one kept, one added and one removed line has 4 line feeds, and 1 + 1 + 1 <= 4.
        fuzzRequire(file.added.size() + file.removed.size() + file.hunks.size() <= lines);
    }
    const TokenStream tokens = tokenize(parsed);
    fuzzRequire(tokens.kinds.size() == tokens.lines.size());
    fuzzRequire(tokens.fileStarts.size() == parsed.files.size());

    SimilarRun run;
    run.settings.minScore = 0;
    const WinnowSettings settings{};
    // The first patch comes twice, so authors "1" and "3" are exact copies whatever the input.
    for (const std::string_view patch : {first, second, first}) {
        Author& author = run.authors.emplace_back();
        author.name = author.id = std::to_string(run.authors.size());
        readAuthorPatch(author, patch, settings, {});
        for (const Fingerprint& print : author.prints) {
            // Lines count from 0: with 5 added lines the last valid one is 4, and an author with
            // none may have no fingerprints.
            fuzzRequire(print.firstLine <= print.lastLine && print.lastLine < author.addedLines);
        }
    }
    run.comparison = compareAuthors(run.authors, run.settings);
    for (const Pair& pair : run.comparison.pairs) {
        // A NaN score fails as well, since its comparisons are false.
        fuzzRequire(pair.scoreA >= 0 && pair.scoreA <= 1 && pair.scoreB >= 0 && pair.scoreB <= 1);
        fuzzRequire(pair.linesA <= run.authors[pair.a].addedLines &&
                    pair.linesB <= run.authors[pair.b].addedLines);
    }
    std::ostringstream out;
    writeTable(run, out);
    writeCsv(run, out);
    writeJson(run, out);
    return 0;
}
