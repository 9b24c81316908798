// What staff read of a comparison: the ranked table, CSV, JSON and pages.
// Staff only: these name students beside each other, so no student output
// carries any of them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "similar/compare.h"

namespace proclog::similar {

struct SimilarRun {
    std::vector<Author> authors;
    CompareSettings settings;
    Comparison comparison;
};

// How an author is named in every output: the archive's name and a colon
// before it for an earlier class. Raw; each format escapes it.
std::string authorLabel(const Author& author);

// A share as a whole percentage: "87%".
std::string percentText(double share);

// The ranked table of pairs, the clusters and the problems, one line each,
// student text escaped for the terminal.
void writeTable(const SimilarRun& run, std::ostream& out);

// One row per pair; student text in cells that stay text in a spreadsheet.
void writeCsv(const SimilarRun& run, std::ostream& out);

// One document, valid against similar/schema/similar-report.schema.json.
void writeJson(const SimilarRun& run, std::ostream& out);

// The folder of pages: index.html (pairs, clusters, problems) and one page
// per pair with both patches side by side. A new folder appears only when
// whole. False with `error` when it cannot be written.
bool writePages(const SimilarRun& run, const std::string& dir, std::string& error);

} // namespace proclog::similar
