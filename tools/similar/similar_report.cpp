// The ranked table, CSV and JSON of a comparison.
#include "similar/similar_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "text/markup_escape.h"
#include "text/text_escape.h"

namespace proclog::similar {

namespace {

// Three places for the CSV, in shares and weights alike: 0.12345 becomes 0.123. At most 15
// characters are kept.
std::string decimal(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", share);
    return text;
}

nlohmann::json regionJson(const Author& author, std::uint32_t first, std::uint32_t last) {
    const auto& [file, from] = author.lineRefs.at(first);
    const auto& [lastFile, to] = author.lineRefs.at(last);
    nlohmann::json region = {{"file", author.files.at(file)}, {"from", from}, {"to", to}};
    if (lastFile != file) {
        region["to_file"] = author.files.at(lastFile);
    }
    return region;
}

} // namespace

// For display only, as it rounds to a whole percent: 0.196 prints as 20% although it is below a
// limit of 0.2.
std::string percentText(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", share * 100);
    return text;
}

// Returns the names unescaped, because the callers write to different formats: the pages pass the
// label through htmlEscape, the table through escaped.
std::string authorLabel(const Author& author) {
    return author.archived() ? author.name + " (" + author.source + ")" : author.name;
}

// Having no pairs only replaces the table's heading with a sentence; the clusters and problems
// below are still gone through.
void writeTable(const SimilarRun& run, std::ostream& out) {
    const std::vector<Author>& authors = run.authors;
    const Comparison& comparison = run.comparison;
    out << "Patches compared: " << authors.size() << " (k " << run.settings.winnow.k
        << " tokens, window " << run.settings.winnow.window
        << "; fragments weighed by how rare they are; one in more than " << comparison.commonLimit
        << " patches counts for no one)\n";
    if (comparison.pairs.empty()) {
        out << "No pair reaches " << percentText(run.settings.minScore) << ".\n";
    } else {
        out << "\nrank  A -> B  B -> A  lines A/B  of own A/B  longest  A / B\n";
    }
    std::size_t rank = 0;
    for (const Pair& pair : comparison.pairs) {
        char head[128];
        // Only numbers go through the fixed buffer. The labels have no set length and are streamed
        // after it, so a long name is not cut. The temporary strings behind each c_str() live
        // until the call is over.
        std::snprintf(head, sizeof head, "%4zu  %6s  %6s  %9s  %10s  %7u  ", ++rank,
                      percentText(pair.scoreA).c_str(), percentText(pair.scoreB).c_str(),
                      (std::to_string(pair.linesA) + "/" + std::to_string(pair.linesB)).c_str(),
                      (std::to_string(comparison.ownLines.at(pair.a)) + "/" +
                       std::to_string(comparison.ownLines.at(pair.b)))
                          .c_str(),
                      pair.longest);
        out << head << escaped(authorLabel(authors[pair.a])) << " / "
            << escaped(authorLabel(authors[pair.b]));
        // An exact copy gets that remark alone, even when `whole` is set as well; the CSV and JSON
        // give the two separately.
        if (pair.exact) {
            out << "  (exact copy)";
        } else if (pair.whole) {
            out << "  (nearly all of one side's code)";
        }
        // Shown from 1, to agree with the "Cluster" lines written below the table.
        if (pair.cluster >= 0) {
            out << "  [cluster " << pair.cluster + 1 << "]";
        }
        out << "\n";
    }
    for (std::size_t c = 0; c < comparison.clusters.size(); ++c) {
        const Cluster& cluster = comparison.clusters[c];
        out << (c == 0 ? "\n" : "") << "Cluster " << c + 1;
        if (cluster.ring) {
            out << " (a ring: every two of its " << cluster.authors.size() << " alike)";
        }
        out << ":";
        for (const std::size_t a : cluster.authors) {
            out << " " << escaped(authorLabel(authors[a]));
        }
        out << "\n";
    }
    // A flag rather than the loop index, since the first author may have no problems and the blank
    // line belongs before the first one written.
    bool first = true;
    for (const Author& author : authors) {
        for (const std::string& problem : author.problems) {
            out << (first ? "\n" : "") << escaped(authorLabel(author)) << ": " << escaped(problem)
                << "\n";
            first = false;
        }
    }
}

// The heading and the values are kept in step only by their order, so a new column has to be added
// at the same place in both. Text fields go through csvField; the numbers and yes or no need no
// quoting. Regions are left to the JSON.
void writeCsv(const SimilarRun& run, std::ostream& out) {
    out << "rank,a_id,a_name,a_source,b_id,b_name,b_source,exact,score_a,score_b,shared,"
           "lines_a,lines_b,longest,cluster,weight,own_lines_a,own_lines_b,whole\n";
    std::size_t rank = 0;
    for (const Pair& pair : run.comparison.pairs) {
        out << ++rank;
        // Goes over pointers, because a list of the authors themselves would copy their prints and
        // line tables for every pair.
        for (const Author* author : {&run.authors[pair.a], &run.authors[pair.b]}) {
            out << "," << csvField(author->id) << "," << csvField(author->name) << ","
                << csvField(author->source);
        }
        out << "," << (pair.exact ? "yes" : "no") << "," << decimal(pair.scoreA) << ","
            << decimal(pair.scoreB) << "," << pair.shared << "," << pair.linesA << ","
            << pair.linesB << "," << pair.longest << ","
            << (pair.cluster >= 0 ? std::to_string(pair.cluster + 1) : "") << ","
            << decimal(pair.weight) << "," << run.comparison.ownLines.at(pair.a) << ","
            << run.comparison.ownLines.at(pair.b) << "," << (pair.whole ? "yes" : "no") << "\n";
    }
}

// Pairs and clusters name authors by position in the "authors" array, counted from 0, so that
// array must keep the order of run.authors and leave no one out. Ranks and a pair's cluster number
// count from 1.
void writeJson(const SimilarRun& run, std::ostream& out) {
    // Made an array explicitly, here and for the other lists: a default value would be written as
    // null, not [], when nothing is added.
    nlohmann::json authors = nlohmann::json::array();
    for (std::size_t i = 0; i < run.authors.size(); ++i) {
        const Author& author = run.authors[i];
        authors.push_back({{"id", author.id},
                           {"name", author.name},
                           {"source", author.archived() ? nlohmann::json(author.source)
                                                        : nlohmann::json(nullptr)},
                           {"added_lines", author.addedLines},
                           {"fingerprints", author.prints.size()},
                           {"weight", run.comparison.held.at(i)},
                           {"own_lines", run.comparison.ownLines.at(i)},
                           {"problems", author.problems}});
    }
    nlohmann::json pairs = nlohmann::json::array();
    std::size_t rank = 0;
    for (const Pair& pair : run.comparison.pairs) {
        const Author& a = run.authors[pair.a];
        const Author& b = run.authors[pair.b];
        nlohmann::json regions = nlohmann::json::array();
        for (const Region& region : pair.regions) {
            regions.push_back({{"a", regionJson(a, region.firstA, region.lastA)},
                               {"b", regionJson(b, region.firstB, region.lastB)},
                               {"fingerprints", region.fingerprints},
                               {"textual", region.textual}});
        }
        pairs.push_back({{"rank", ++rank},
                         {"a", pair.a},
                         {"b", pair.b},
                         {"exact", pair.exact},
                         {"whole", pair.whole},
                         {"score_a", pair.scoreA},
                         {"score_b", pair.scoreB},
                         {"shared", pair.shared},
                         {"weight", pair.weight},
                         {"lines_a", pair.linesA},
                         {"lines_b", pair.linesB},
                         {"longest", pair.longest},
                         {"cluster", pair.cluster >= 0 ? nlohmann::json(pair.cluster + 1)
                                                       : nlohmann::json(nullptr)},
                         {"regions", regions}});
    }
    nlohmann::json clusters = nlohmann::json::array();
    for (const Cluster& cluster : run.comparison.clusters) {
        clusters.push_back({{"authors", cluster.authors}, {"ring", cluster.ring}});
    }
    // The library's default object sorts its keys, so the order here is not the order in the
    // output.
    const nlohmann::json document = {{"format", "proclog-grade similar report"},
                                     {"version", 2},
                                     {"k", run.settings.winnow.k},
                                     {"window", run.settings.winnow.window},
                                     {"common_limit", run.comparison.commonLimit},
                                     {"common_dropped", run.comparison.commonDropped},
                                     {"min_score", run.settings.minScore},
                                     {"authors", authors},
                                     {"pairs", pairs},
                                     {"clusters", clusters}};
    // Names and paths may hold bytes that are not UTF-8. With `replace` these become the
    // replacement character, where the default handler would throw and leave no report.
    out << document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

} // namespace proclog::similar
