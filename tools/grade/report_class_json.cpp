// The class as one JSON document; its schema is schema/class-report.schema.json.
#include <cmath>

#include "grade/class_reports.h"
#include "grade/report.h"

namespace proclog {

namespace {

using nlohmann::json;

// An empty text means there is nothing to tell, and the report shows that as null instead of an
// empty string.
json nullable(const std::string& text) {
    return text.empty() ? json(nullptr) : json(text);
}

double roundedPercent(int points, int maximum) {
    // Rounds to one decimal place: 83.27 becomes 832.7, then 833, then 83.3.
    return std::round(percentOf(points, maximum) * 10) / 10;
}

json marksJson(const GradeRow& row) {
    json marks;
    for (const Side side : kSides) {
        // A side without a tally is written as null, which keeps it distinct from a side that was
        // tallied and scored 0.
        const std::optional<Tally>& tally = row.tallies[side];
        marks[std::string(sideName(side))] =
            tally ? json{{"sum", tally->sum},
                         {"count", tally->count},
                         {"max", kBestSum},
                         {"percent", roundedPercent(tally->sum, kBestSum)}}
                  : json(nullptr);
    }
    const int points = totalPoints(row.tallies);
    // The total depends only on whether the submission opened, so an opened row has a total even
    // when a side's tally is null.
    marks["total"] = row.opened ? json{{"points", points},
                                       {"max", kBestTotal},
                                       {"percent", roundedPercent(points, kBestTotal)}}
                                : json(nullptr);
    return marks;
}

} // namespace

json studentJson(const GradeRow& row) {
    // Consistency is null for an unopened submission, since there was no transcript to judge. The
    // flags and tests start as empty arrays, so both keys are present even when nothing is added.
    json student = {{"id", row.id},
                    {"folder", row.name},
                    {"layout", layoutName(row.layout)},
                    {"opened", row.opened},
                    {"consistent", row.opened ? json(row.consistent) : json(nullptr)},
                    {"verdict", verdictKey(row.verdict())},
                    {"marks", marksJson(row)},
                    {"reason", nullable(row.error)},
                    {"flags", json::array()},
                    {"tests", json::array()}};
    for (const Flag& flag : row.flags) {
        student["flags"].push_back({{"name", flag.name}, {"reason", flag.reason}});
    }
    for (const GradedTest& test : row.tests) {
        json entry = {{"id", test.id},
                      {"name", test.name},
                      {"side", std::string(sideName(test.side))},
                      {"score", test.score},
                      {"max", test.maxScore},
                      {"feedback", nullable(test.feedback)}};
        // Unlike the feedback, which is null when empty, the record's key is left out altogether.
        if (!test.record.empty()) {
            entry["record"] = test.record;
        }
        student["tests"].push_back(std::move(entry));
    }
    return student;
}

void writeClassJson(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out) {
    const json head = {{"format", "proclog-grade class report"},
                       {"version", 1},
                       {"maximum", {{"side", kBestSum}, {"total", kBestTotal}}}};
    // The document is written in pieces so that the whole class is never held as one JSON value.
    // This relies on dumpJson ending with the closing brace and nothing after it.
    std::string opening = dumpJson(head);
    opening.pop_back(); // the closing brace; the students follow
    out << opening << ",\n  \"students\": [";
    // A student a line: a class of a thousand stays quick to write and to read.
    const auto render = [](const GradeRow& row) {
        // The indent of -1 keeps a student on one line. The replace handler substitutes bytes that
        // are not UTF-8, where the default handler would throw in the middle of the document.
        return "\n    " + studentJson(row).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    // The comma goes only between students, so there is none after the last, and an empty class
    // still gives a valid empty array.
    writeInOrder(rows, workers, render, out, ",");
    out << "\n  ]\n}\n";
}

} // namespace proclog
