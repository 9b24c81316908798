// The pages of a comparison: an overview and, per pair, both patches side
// by side with each matching region in its own colour, linked to its twin.
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "base/bounded_file.h"
#include "base/output_file.h"
#include "similar/similar_report.h"
#include "text/markup_escape.h"

namespace proclog::similar {

namespace {

namespace fs = std::filesystem;

// Must equal the number of .m classes in kStyle, m0 to m11: sideHtml takes the region index modulo
// this to choose one.
constexpr std::size_t kColours = 12;

constexpr const char* kStyle = R"(<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.staff { background: #fff3cd; border: 1px solid #e0c060; padding: 0.4em 0.8em; display: inline-block; }
.sides { display: grid; grid-template-columns: 1fr 1fr; gap: 1em; }
.side { overflow-x: auto; }
pre { margin: 0; font-size: 12px; line-height: 1.35; }
.file { font-weight: bold; margin: 0.8em 0 0.2em; }
.ln { color: #999; display: inline-block; width: 4em; text-align: right; margin-right: 0.8em; user-select: none; }
a.line { color: inherit; text-decoration: none; display: block; }
.m0 { background: #ffd6d6; } .m1 { background: #d6ecff; } .m2 { background: #dcf5d0; }
.m3 { background: #fde7c4; } .m4 { background: #e8dcff; } .m5 { background: #d0f2ef; }
.m6 { background: #f9d8ef; } .m7 { background: #eeeec0; } .m8 { background: #c9e7c0; }
.m9 { background: #f5c6b8; } .m10 { background: #c8d4f5; } .m11 { background: #e6d2b5; }
</style>)";

// Ranks count from 1 and are padded so that names sort in rank order up to 9999; rank 7 gives
// pair-0007.html. The index's links and writePages both come here, which keeps them in step.
std::string pairPageName(std::size_t rank) {
    char name[32];
    std::snprintf(name, sizeof name, "pair-%04zu.html", rank);
    return name;
}

// Takes the title as plain text and escapes it in both places, so callers must not escape it
// first. The body is left open for the caller to close.
std::string pageHead(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           htmlEscape(title) + "</title>" + kStyle + "</head><body>\n<h1>" + htmlEscape(title) +
           "</h1>\n<p class=\"staff\">Staff only: this page names students side by side. "
           "A high score is a reason to read both patches, not a finding.</p>\n";
}

std::string authorCell(const Author& author) {
    return "<td>" + htmlEscape(authorLabel(author)) + "</td>";
}

// Rows follow the order of comparison.pairs, and a row's rank is its position plus one. writePages
// numbers the pages the same way, so reordering the pairs in only one place would send links to
// the wrong pair.
std::string indexPage(const SimilarRun& run) {
    const Comparison& comparison = run.comparison;
    std::string html = pageHead("Similar patches");
    html += "<p>" + std::to_string(run.authors.size()) + " patches; fingerprints of " +
            std::to_string(run.settings.winnow.k) + " tokens, window " +
            std::to_string(run.settings.winnow.window) + "; a fragment in more than " +
            std::to_string(comparison.commonLimit) + " patches counts for no one; pairs from " +
            percentText(run.settings.minScore) + ".</p>\n<h2>Pairs</h2>\n";
    if (comparison.pairs.empty()) {
        html += "<p>No pair.</p>\n";
    } else {
        html += "<table><tr><th>rank</th><th>A</th><th>B</th><th>A &rarr; B</th>"
                "<th>B &rarr; A</th><th>lines A/B</th><th>longest</th><th></th></tr>\n";
    }
    for (std::size_t i = 0; i < comparison.pairs.size(); ++i) {
        const Pair& pair = comparison.pairs[i];
        html += "<tr><td class=\"n\"><a href=\"" + pairPageName(i + 1) + "\">" +
                std::to_string(i + 1) + "</a></td>" + authorCell(run.authors[pair.a]) +
                authorCell(run.authors[pair.b]) + "<td class=\"n\">" + percentText(pair.scoreA) +
                "</td><td class=\"n\">" + percentText(pair.scoreB) + "</td><td class=\"n\">" +
                std::to_string(pair.linesA) + "/" + std::to_string(pair.linesB) +
                "</td><td class=\"n\">" + std::to_string(pair.longest) + "</td><td>" +
                (pair.exact ? "exact copy " : "") +
                (pair.cluster >= 0 ? "cluster " + std::to_string(pair.cluster + 1) : "") +
                "</td></tr>\n";
    }
    if (!comparison.pairs.empty()) {
        html += "</table>\n";
    }
    if (!comparison.clusters.empty()) {
        html += "<h2>Clusters</h2>\n<ol>\n";
        for (const Cluster& cluster : comparison.clusters) {
            html += "<li>";
            for (std::size_t i = 0; i < cluster.authors.size(); ++i) {
                html +=
                    (i > 0 ? ", " : "") + htmlEscape(authorLabel(run.authors[cluster.authors[i]]));
            }
            html += "</li>\n";
        }
        html += "</ol>\n";
    }
    // Gathered before anything is written, so that the heading appears only when some author has a
    // problem.
    std::string problems;
    for (const Author& author : run.authors) {
        for (const std::string& problem : author.problems) {
            problems +=
                "<li>" + htmlEscape(authorLabel(author)) + ": " + htmlEscape(problem) + "</li>\n";
        }
    }
    if (!problems.empty()) {
        html += "<h2>Not compared in full</h2>\n<ul>\n" + problems + "</ul>\n";
    }
    return html + "</body></html>\n";
}

// The added lines of an author's patch, read again for their text. Empty
// when the file no longer reads as it did.
std::vector<std::string> addedTexts(const Author& author) {
    std::string patch;
    std::string error;
    std::vector<std::string> texts;
    if (!readBoundedFile(author.patch, kMaxPatchBytes, patch, error)) {
        return texts;
    }
    // The loop binds to a member of the temporary, which keeps the whole parsed patch alive until
    // the loop ends.
    for (const PatchFile& file : parsePatch(patch).files) {
        for (const AddedLine& line : file.added) {
            texts.push_back(line.text);
        }
    }
    // A different number of lines would shift every region and line reference, so nothing is shown
    // rather than the wrong lines coloured.
    if (texts.size() != author.addedLines) {
        texts.clear();
    }
    return texts;
}

// One side: every added line, those in region r coloured r and linked to
// the other side's copy of it (ids "a3" and "b3").
std::string sideHtml(const Author& author, const Pair& pair, bool sideA) {
    const std::vector<std::string> texts = addedTexts(author);
    std::string html = "<div class=\"side\"><h2>" + std::string(sideA ? "A: " : "B: ") +
                       htmlEscape(authorLabel(author)) + "</h2>\n";
    if (texts.empty()) {
        return html + "<p>The patch no longer reads as it did when compared.</p></div>\n";
    }
    // -1 marks a line outside every region.
    std::vector<int> regionOf(texts.size(), -1);
    for (std::size_t r = 0; r < pair.regions.size(); ++r) {
        const Region& region = pair.regions[r];
        const std::uint32_t first = sideA ? region.firstA : region.firstB;
        const std::uint32_t last = sideA ? region.lastA : region.lastB;
        for (std::uint32_t line = first; line <= last && line < texts.size(); ++line) {
            if (regionOf[line] < 0) {
                regionOf[line] = static_cast<int>(r);
            }
        }
    }
    const char own = sideA ? 'a' : 'b';
    const char other = sideA ? 'b' : 'a';
    // No file yet: the first heading then has no earlier block to close, and the end knows whether
    // one was opened.
    std::uint32_t file = ~0u;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& [fileIndex, number] = author.lineRefs[i];
        if (fileIndex != file) {
            html += std::string(file == ~0u ? "" : "</pre>\n") + "<div class=\"file\">" +
                    htmlEscape(author.files[fileIndex]) + "</div>\n<pre>";
            file = fileIndex;
        }
        const int r = regionOf[i];
        const std::string line =
            "<span class=\"ln\">" + std::to_string(number) + "</span>" + htmlEscape(texts[i]);
        // A plain line needs its line feed inside the pre block. A coloured one is a link shown as
        // a block, which breaks the line by itself, so a line feed there would add an empty one.
        if (r < 0) {
            html += line + "\n";
            continue;
        }
        const std::string name = std::to_string(r + 1);
        // Only the first line of a run carries the id, which is where the twin's link lands; every
        // line of the run links across.
        const bool starts = i == 0 || regionOf[i - 1] != r;
        // Colours repeat after twelve but names do not: on side A, r = 13 gets class m1, id a14
        // and a link to #b14.
        html += "<a class=\"line m" + std::to_string(static_cast<std::size_t>(r) % kColours) +
                "\"" + (starts ? " id=\"" + std::string(1, own) + name + "\"" : "") + " href=\"#" +
                other + name + "\" title=\"region " + name + "\">" + line + "</a>";
    }
    if (file != ~0u) {
        html += "</pre>\n";
    }
    return html + "</div>\n";
}

// `rank` must be the number used for the page's file name, as the index shows the same one. Both
// patch files are read again for each page, so they must still be in place when the pages are
// written.
std::string pairPage(const SimilarRun& run, const Pair& pair, std::size_t rank) {
    const Author& a = run.authors[pair.a];
    const Author& b = run.authors[pair.b];
    std::string html =
        pageHead("Pair " + std::to_string(rank) + ": " + authorLabel(a) + " and " + authorLabel(b));
    html += "<p><a href=\"index.html\">All pairs</a>. " + percentText(pair.scoreA) +
            " of A's fingerprints are in B, " + percentText(pair.scoreB) +
            " of B's in A; matching lines " + std::to_string(pair.linesA) + " in A, " +
            std::to_string(pair.linesB) + " in B; the longest matching run " +
            std::to_string(pair.longest) + " lines" + (pair.exact ? "; an exact copy" : "") +
            ". A coloured run links to the same code on the other side.</p>\n";
    return html + "<div class=\"sides\">\n" + sideHtml(a, pair, true) + sideHtml(b, pair, false) +
           "</div>\n</body></html>\n";
}

// The page is complete in `content` before writeOutput is called; the callback only copies it out.
bool writeFileWhole(const fs::path& path, const std::string& content, std::string& error) {
    std::ostringstream unused;
    return writeOutput(
        path.string(), [&](std::ostream& out) { out << content; }, unused, error);
}

} // namespace

bool writePages(const SimilarRun& run, const std::string& dir, std::string& error) {
    // Few pages (one per reported pair): each is written whole, whether the
    // folder is new or not.
    return writeFolder(
        dir,
        [&](const std::string& folder, bool, std::string& failed) {
            const fs::path path(folder);
            // The index comes first, and `whole` is tested before each pair, so the first failure
            // ends the work and its message in `failed` is not overwritten by a later page.
            bool whole = writeFileWhole(path / "index.html", indexPage(run), failed);
            for (std::size_t i = 0; whole && i < run.comparison.pairs.size(); ++i) {
                whole = writeFileWhole(path / pairPageName(i + 1),
                                       pairPage(run, run.comparison.pairs[i], i + 1), failed);
            }
            return whole;
        },
        error);
}

} // namespace proclog::similar
