// The pages of a comparison: an overview and, per pair, both patches side
// by side with each matching region in its own colour, linked to its twin.
#include <algorithm>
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

constexpr std::size_t kColours = 12;

constexpr const char* kStyle = R"(<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.staff { background: #fff3cd; border: 1px solid #e0c060; padding: 0.4em 0.8em; display: inline-block; }
.sides { display: grid; grid-template-columns: 1fr 1fr; gap: 1em; }
.side { min-width: 0; }
pre { margin: 0; font-size: 12px; line-height: 1.35; white-space: pre-wrap; overflow-wrap: anywhere; tab-size: 4; }
.file { font-weight: bold; margin: 0.8em 0 0.2em; }
.line { display: block; padding-left: 4.8em; text-indent: -4.8em; }
.ln { color: #999; display: inline-block; width: 4em; text-align: right; margin-right: 0.8em; text-indent: 0; user-select: none; }
a.line { color: inherit; text-decoration: none; }
a.canon { background-image: repeating-linear-gradient(135deg, transparent 0 6px, rgba(255,255,255,0.55) 6px 9px); }
a.canon .ln::after { content: "\2248"; color: #555; margin-left: 0.2em; }
details.handout { color: #777; margin: 0.1em 0; }
details.handout summary { cursor: pointer; font-size: 12px; font-style: italic; }
.m0 { background: #ffd6d6; } .m1 { background: #d6ecff; } .m2 { background: #dcf5d0; }
.m3 { background: #fde7c4; } .m4 { background: #e8dcff; } .m5 { background: #d0f2ef; }
.m6 { background: #f9d8ef; } .m7 { background: #eeeec0; } .m8 { background: #c9e7c0; }
.m9 { background: #f5c6b8; } .m10 { background: #c8d4f5; } .m11 { background: #e6d2b5; }
</style>)";

std::string pairPageName(std::size_t rank) {
    char name[32];
    std::snprintf(name, sizeof name, "pair-%04zu.html", rank);
    return name;
}

std::string pageHead(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           htmlEscape(title) + "</title>" + kStyle + "</head><body>\n<h1>" + htmlEscape(title) +
           "</h1>\n<p class=\"staff\">Staff only: this page names students side by side. "
           "A high score is a reason to read both patches, not a finding.</p>\n";
}

std::string authorCell(const Author& author) {
    return "<td>" + htmlEscape(authorLabel(author)) + "</td>";
}

std::string indexPage(const SimilarRun& run) {
    const Comparison& comparison = run.comparison;
    std::string html = pageHead("Similar patches");
    html += "<p>" + std::to_string(run.authors.size()) + " patches; fingerprints of " +
            std::to_string(run.settings.winnow.k) + " tokens, window " +
            std::to_string(run.settings.winnow.window) +
            "; fragments weighed by how rare they are, one in more than " +
            std::to_string(comparison.commonLimit) + " patches counting for no one; pairs from " +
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
                (pair.exact   ? "exact copy "
                 : pair.whole ? "nearly all of one side "
                              : "") +
                (pair.cluster >= 0 ? "cluster " + std::to_string(pair.cluster + 1) : "") +
                "</td></tr>\n";
    }
    if (!comparison.pairs.empty()) {
        html += "</table>\n";
    }
    if (!comparison.clusters.empty()) {
        html += "<h2>Clusters</h2>\n<ol>\n";
        for (const Cluster& cluster : comparison.clusters) {
            html += cluster.ring ? "<li><strong>A ring: every two of these " +
                                       std::to_string(cluster.authors.size()) + " alike.</strong> "
                                 : "<li>";
            for (std::size_t i = 0; i < cluster.authors.size(); ++i) {
                html +=
                    (i > 0 ? ", " : "") + htmlEscape(authorLabel(run.authors[cluster.authors[i]]));
            }
            html += "</li>\n";
        }
        html += "</ol>\n";
    }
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
    for (const PatchFile& file : parsePatch(patch).files) {
        for (const AddedLine& line : file.added) {
            texts.push_back(line.text);
        }
    }
    if (texts.size() != author.addedLines) {
        texts.clear();
    }
    return texts;
}

// Runs of handout lines shorter than this stay in place: folding a brace
// or two would hide more than it saves.
constexpr std::size_t kFoldFrom = 3;

// One side: every added line, those in region r coloured r and linked to
// the other side's copy of it (ids "a3" and "b3"); the handout's lines
// folded away, so that the student's own code is what the page opens on.
std::string sideHtml(const Author& author, const Pair& pair, bool sideA) {
    const std::vector<std::string> texts = addedTexts(author);
    std::string html = "<div class=\"side\"><h2>" + std::string(sideA ? "A: " : "B: ") +
                       htmlEscape(authorLabel(author)) + "</h2>\n";
    if (texts.empty()) {
        return html + "<p>The patch no longer reads as it did when compared.</p></div>\n";
    }
    // The lines a match's tokens lie on: a canonical form's k-gram may join
    // tokens of lines far apart, and what lies between is not matched.
    std::vector<bool> matched(texts.size());
    std::vector<bool> textual(texts.size());
    for (const Match& match : pair.matches) {
        forEachLine(author, sideA ? match.printA : match.printB, [&](std::uint32_t line) {
            if (line < texts.size()) {
                matched[line] = true;
                textual[line] = textual[line] || match.textual;
            }
        });
    }
    std::vector<int> regionOf(texts.size(), -1);
    for (std::size_t r = 0; r < pair.regions.size(); ++r) {
        const Region& region = pair.regions[r];
        const std::uint32_t first = sideA ? region.firstA : region.firstB;
        const std::uint32_t last = sideA ? region.lastA : region.lastB;
        for (std::uint32_t line = first; line <= last && line < texts.size(); ++line) {
            if (regionOf[line] < 0 && matched[line]) {
                regionOf[line] = static_cast<int>(r);
            }
        }
    }
    const auto foldable = [&](std::size_t i) {
        return i < author.handout.size() && author.handout[i];
    };
    const auto plainLine = [&](std::size_t i) {
        return "<span class=\"line\"><span class=\"ln\">" +
               std::to_string(author.lineRefs[i].second) + "</span>" + htmlEscape(texts[i]) +
               "</span>";
    };
    const char own = sideA ? 'a' : 'b';
    const char other = sideA ? 'b' : 'a';
    std::vector<bool> anchored(pair.regions.size()); // its first line has the region's id
    const auto regionLine = [&](std::size_t i) {
        const int r = regionOf[i];
        const std::string name = std::to_string(r + 1);
        const bool starts = !anchored[static_cast<std::size_t>(r)];
        anchored[static_cast<std::size_t>(r)] = true;
        return "<a class=\"line m" + std::to_string(static_cast<std::size_t>(r) % kColours) +
               (textual[i] ? "" : " canon") + "\"" +
               (starts ? " id=\"" + std::string(1, own) + name + "\"" : "") + " href=\"#" + other +
               name + "\" title=\"region " + name +
               (textual[i] ? "" : ": alike in canonical form, not as written") +
               "\"><span class=\"ln\">" + std::to_string(author.lineRefs[i].second) + "</span>" +
               htmlEscape(texts[i]) + "</a>";
    };
    // Each file's lines, those the pair shares first: the table lines and
    // declarations every patch adds come after the code.
    std::vector<std::pair<std::size_t, std::size_t>> files;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i == 0 || author.lineRefs[i].first != author.lineRefs[i - 1].first) {
            files.emplace_back(i, i);
        }
        files.back().second = i + 1;
    }
    std::stable_partition(files.begin(), files.end(), [&](const auto& lines) {
        return std::any_of(regionOf.begin() + static_cast<std::ptrdiff_t>(lines.first),
                           regionOf.begin() + static_cast<std::ptrdiff_t>(lines.second),
                           [](int r) { return r >= 0; });
    });
    for (const auto& [begin, end] : files) {
        html += "<div class=\"file\">" + htmlEscape(author.files[author.lineRefs[begin].first]) +
                "</div>\n<pre>";
        for (std::size_t i = begin; i < end;) {
            std::size_t fold = i;
            while (fold < end && foldable(fold)) {
                ++fold;
            }
            if (fold - i >= kFoldFrom) {
                html += "</pre>\n<details class=\"handout\"><summary>" + std::to_string(fold - i) +
                        " lines of the handout</summary><pre>";
                for (; i < fold; ++i) {
                    html += plainLine(i);
                }
                html += "</pre></details>\n<pre>";
                continue;
            }
            html += regionOf[i] < 0 ? plainLine(i) : regionLine(i);
            ++i;
        }
        html += "</pre>\n";
    }
    return html + "</div>\n";
}

std::string pairPage(const SimilarRun& run, const Pair& pair, std::size_t rank) {
    const Author& a = run.authors[pair.a];
    const Author& b = run.authors[pair.b];
    std::string html =
        pageHead("Pair " + std::to_string(rank) + ": " + authorLabel(a) + " and " + authorLabel(b));
    html += "<p><a href=\"index.html\">All pairs</a>. B holds " + percentText(pair.scoreA) +
            " of A's code, A " + percentText(pair.scoreB) +
            " of B's, each fragment weighed by how rare it is in the class; they rest on " +
            std::to_string(pair.linesA) + " of A's " +
            std::to_string(run.comparison.ownLines.at(pair.a)) + " own lines and " +
            std::to_string(pair.linesB) + " of B's " +
            std::to_string(run.comparison.ownLines.at(pair.b)) + "; the longest matching run " +
            std::to_string(pair.longest) + " lines" + (pair.exact ? "; an exact copy" : "") +
            ". A coloured run links to the same code on the other side; a striped one, its "
            "numbers marked &asymp;, is alike only in canonical form (reordered, a loop or a "
            "test rewritten), not as written; the handout's lines are folded.</p>\n";
    return html + "<div class=\"sides\">\n" + sideHtml(a, pair, true) + sideHtml(b, pair, false) +
           "</div>\n</body></html>\n";
}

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
