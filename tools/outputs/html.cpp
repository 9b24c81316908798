// Feedback pages: self-contained HTML (styles inline, no scripts, nothing
// fetched), one per student and one for the class.
#include <algorithm>
#include <array>
#include <cstdio>

#include "base/student_file_name.h"
#include "outputs/html.h"
#include "text/markup_escape.h"
#include "transcript/lost_groups.h"

namespace proclog {

namespace {

// The verdict badge takes verdictKey's text as a second class, so the selectors full-marks,
// marks-lost, inconsistent and not-opened colour it only when they match those keys exactly. A key
// without a rule here leaves white text with no background.
constexpr const char* kStyle = R"(<style>
body{font-family:"DejaVu Sans",sans-serif;margin:24px;color:#1a1a1a;max-width:1100px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:24px 0 8px}
.marks{font-size:16px;margin:6px 0}.verdict{white-space:nowrap;display:inline-block;padding:2px 8px;border-radius:3px;color:#fff}
.full-marks{background:#2e7d32}.marks-lost{background:#8d6e00}.inconsistent,.not-opened{background:#c62828}
.flags{background:#fff3e0;border-left:4px solid #ef6c00;padding:6px 12px}
.signal{font-size:12px;color:#333;margin:2px 0;max-width:520px}
.grids{display:flex;gap:32px;flex-wrap:wrap}
table.grid{border-collapse:separate;border-spacing:2px}
table.grid td.cell{width:44px;height:34px;text-align:center;font-size:12px;color:#fff}
table.grid th{font-size:12px;font-weight:normal;color:#555}
table.list{border-collapse:collapse}table.list td,table.list th{border-bottom:1px solid #ddd;padding:3px 8px;text-align:left;font-size:13px}
pre{background:#f5f5f5;padding:6px;white-space:pre-wrap;word-break:break-all;font-size:12px}
.legend span{display:inline-block;width:14px;height:14px;vertical-align:middle;margin:0 4px 0 12px}
</style>)";

// Three colours, each with one meaning: all points kept, some lost, none
// kept. The cell's text says how many.
constexpr const char* kAllPoints = "rgb(46,125,50)";
constexpr const char* kSomeLost = "rgb(214,140,0)";
constexpr const char* kNoPoints = "rgb(198,40,40)";

// The maximum is tested first, so a full score is green whatever its size: 6 of 6 and 1 of 1 look
// the same. 4 of 6 is amber, and 0 of 6 or 0 of 1 is red.
std::string cellColour(int score, int maxScore) {
    if (score >= maxScore) {
        return kAllPoints;
    }
    return score <= 0 ? kNoPoints : kSomeLost;
}

// Returns markup, because the middle dot is an HTML entity. The caller inserts it without
// escaping, and escaping it would show the entity's letters. The other results are digits, a slash
// or the fixed word LEAK.
std::string cellText(const GradedTest& test) {
    if (test.kind == TestKind::Suppressed) {
        return test.score == 1 ? "&middot;" : "LEAK";
    }
    return std::to_string(test.score) + "/" + std::to_string(test.maxScore);
}

// Builds one side's table with the current level down and the message level across. The side's
// name goes into the id, so the two tables on a student's page can be told apart.
std::string grid(const GradeRow& row, Side side) {
    const LevelGrid cells = levelGrid(row.tests, side);
    std::string html = "<table class=\"grid\" id=\"grid-" + std::string(sideName(side)) +
                       "\"><caption>" + (side == kLibrary ? "Library side" : "Harness side") +
                       "</caption><tr><th>level \\ message</th>";
    for (int level = 0; level < kLevelCount; ++level) {
        html += "<th>" + std::to_string(level) + "</th>";
    }
    html += "</tr>";
    for (int current = 0; current < kLevelCount; ++current) {
        html += "<tr><th>" + std::to_string(current) + "</th>";
        for (int level = 0; level < kLevelCount; ++level) {
            const GradedTest* test = cells[std::size_t(current)][std::size_t(level)];
            // A cell without a graded test is grey with a question mark, outside the three score
            // colours, so it is not read as lost points. It still fills its place, or the rest of
            // the row would shift left under the wrong level.
            if (test == nullptr) {
                html += "<td class=\"cell\" style=\"background:#9e9e9e\">?</td>";
                continue;
            }
            // The tooltip is put together first and escaped as a whole, since the test's name is
            // placed inside a quoted attribute. For 4 of 6 it ends "4 of 6 points kept, 2 lost".
            html +=
                "<td class=\"cell\" style=\"background:" + cellColour(test->score, test->maxScore) +
                "\" title=\"" +
                htmlEscape(test->name + ": " + std::to_string(test->score) + " of " +
                           std::to_string(test->maxScore) + " points kept, " +
                           std::to_string(test->maxScore - test->score) + " lost") +
                "\">" + cellText(*test) + "</td>";
        }
        html += "</tr>";
    }
    return html + "</table>";
}

std::string studentNotesHtml(const GradeRow& row) {
    const std::vector<std::string> notes = studentNotes(row.flags);
    // Returning nothing leaves the whole box out, not an empty coloured frame.
    if (notes.empty()) {
        return "";
    }
    std::string html = "<div class=\"flags\"><b>About this run</b> (the marks stand as they "
                       "are)<ul>";
    for (const std::string& note : notes) {
        html += "<li>" + htmlEscape(note) + "</li>";
    }
    return html + "</ul></div>";
}

// Keeps the order of row.causes, which the page's numbered list presents as most likely first.
// Reordering them before this call would change what the numbers mean to the student.
std::string causesHtml(const GradeRow& row) {
    std::string html = "<h2>Likely causes</h2>";
    if (row.causes.empty()) {
        return html + "<p>None: no points were lost.</p>";
    }
    html += "<p>Most likely first, each with what points to it.</p><ol class=\"causes\">";
    for (const LikelyCause& cause : row.causes) {
        html += "<li><b>" + htmlEscape(cause.cause) + "</b>";
        // A cause with no points counted against it is listed without a figure, so the page never
        // says "0 points lost".
        if (cause.pointsLost > 0) {
            html += " (" + std::to_string(cause.pointsLost) +
                    (cause.pointsLost == 1 ? " point" : " points") + " lost)";
        }
        html += "<ul>";
        for (const std::string& evidence : cause.evidence) {
            html += "<li>" + htmlEscape(evidence) + "</li>";
        }
        html += "</ul></li>";
    }
    return html + "</ol>";
}

std::string lostPointsHtml(const GradeRow& row) {
    // lostGroups gives one list that mixes both kinds of test. The rows are collected in two
    // strings, so each section can have its own table while the groups keep their order inside it.
    std::string level;
    std::string cells;
    for (const LostGroup& group : lostGroups(row.tests)) {
        std::string item = "<tr><td>" + htmlEscape(group.reason);
        if (!group.record.empty()) {
            item += "<pre>" + htmlEscape(group.record) + "</pre>";
        }
        item += "</td><td>" + std::to_string(group.count) + "</td><td>" +
                std::to_string(group.pointsLost) + "</td><td>" + htmlEscape(group.covers) +
                "</td></tr>";
        (group.levelTests ? level : cells) += item;
    }
    // Both tables share this opening, so its four headings must match the cells built in the loop
    // above: reason with record, tests, points and covered tests. An empty string means a sentence
    // is written in place of a table.
    const char* head = "<table class=\"list\"><tr><th>why (and a record as the kernel wrote "
                       "it)</th><th>tests</th><th>points lost</th><th>the tests it covers "
                       "(side, current level: message levels)</th></tr>";
    std::string html = "<h2>Level tests that failed</h2>";
    html += level.empty() ? "<p>None: every set and get gave what it should.</p>"
                          : head + level + "</table>";
    html += "<h2>Points lost in the delivery tests</h2>";
    html += cells.empty() ? "<p>None.</p>" : head + cells + "</table>";
    return html;
}

// Takes the title as plain text and escapes it here, so callers must not escape it first. It
// leaves the body open, and kPageEnd has to follow as the last piece of the page.
std::string pageStart(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           htmlEscape(title) + "</title>" + kStyle + "</head><body>\n";
}

constexpr const char* kPageEnd = "<footer id=\"end\"></footer></body></html>\n";

} // namespace

// Puts the page together in reading order: name, marks and verdict, error, notes, then the detail
// sections. The details need graded tests, so a submission that did not open ends after the notes.
std::string studentPageHtml(const GradeRow& row) {
    std::string html = pageStart("Feedback: " + row.name);
    html += "<h1>" + htmlEscape(row.name) + "</h1><p>student id " + htmlEscape(row.id) + "</p>";
    html += "<p class=\"marks\">" +
            htmlEscape(row.opened ? marksText(row.tallies)
                                  : "no marks: the submission did not "
                                    "open") +
            "</p><p><span class=\"verdict " + verdictKey(row.verdict()) + "\">" +
            verdictWords(row.verdict()) + "</span></p>";
    // Shown whether or not the submission opened: for an unopened one it gives the reason, for an
    // opened one it stands beside the marks.
    if (!row.error.empty()) {
        html += "<p>" + htmlEscape(row.error) + "</p>";
    }
    html += studentNotesHtml(row);
    if (row.opened) {
        html += causesHtml(row);
        // The legend takes its colours from the constants that cellColour uses, so a changed
        // colour shows in the cells and the legend alike. Its figures, 6 points split into 1 and
        // 5, are plain text and must be kept in step with the scoring by hand.
        html += "<h2>Delivery tests: current level (rows) by message level (columns)</h2>"
                "<div class=\"grids\">" +
                grid(row, kLibrary) + grid(row, kHarness) +
                "</div><p class=\"legend\">A cell is one message logged at the column's "
                "level while the current level is the row's. A message at or below the current "
                "level should be delivered: n/6 shows the points it kept of 6 (1 for the value "
                "the log call returned, 5 for its record). One above it should be suppressed, "
                "worth 1 point: &middot; it was, LEAK it reached the log.<br>"
                "<span style=\"background:" +
                std::string(kAllPoints) +
                "\"></span>all points kept<span style=\"background:" + kSomeLost +
                "\"></span>some points lost<span style=\"background:" + kNoPoints +
                "\"></span>no points kept</p>";
        html += lostPointsHtml(row);
    }
    return html + kPageEnd;
}

// The number is the row's position plus one, padded to four digits, so index 0 with id "s12"
// starts "0001-". It keeps two students with the same id apart, but the stem changes if the rows
// are reordered. The name stands in when the id is empty, and either is cut to 60 bytes before it
// is made safe.
std::string pageFileStem(const GradeRow& row, std::size_t index) {
    char number[16];
    std::snprintf(number, sizeof number, "%04zu-", index + 1);
    return number + safeFileNameBytes((row.id.empty() ? row.name : row.id).substr(0, 60));
}

// Needs at least one page name per row, in the same order, because they are indexed without a
// check. Extra columns may be shorter. Staff see the flags' names and reasons here, while the
// student's page gets the wording from studentNotes.
std::string classIndexHtml(const std::vector<GradeRow>& rows,
                           const std::vector<std::string>& pageNames,
                           const std::vector<OverviewColumn>& extraColumns) {
    // Ten bins of ten per cent, the last one closed: 100% stands with 90-99.
    std::array<int, 10> bins{};
    int notOpened = 0;
    for (const GradeRow& row : rows) {
        // Unopened submissions are counted in the line at the top and kept out of the bins, so
        // they do not appear as marks of 0%.
        if (!row.opened) {
            ++notOpened;
            continue;
        }
        const double percent = percentOf(totalPoints(row.tallies));
        // Dividing by ten and dropping the fraction picks the bin: 87.5% goes to bin 8. For 100%
        // the result is 10, which the clamp brings back to 9, the last index.
        ++bins[std::size_t(std::clamp(int(percent / 10), 0, 9))];
    }
    // At least 1, so a class with no opened submission does not divide by zero when the bars are
    // scaled.
    const int highest = std::max(1, *std::max_element(bins.begin(), bins.end()));
    std::string html = pageStart("Class overview") + "<h1>Class overview</h1><p>" +
                       std::to_string(rows.size()) + " submissions, " + std::to_string(notOpened) +
                       " not opened</p>";
    html += "<h2>Marks (total of both sides, per cent)</h2><svg id=\"histogram\" "
            "xmlns=\"http://www.w3.org/2000/svg\" width=\"560\" height=\"200\" "
            "font-family=\"DejaVu Sans\" font-size=\"11\">";
    for (std::size_t bin = 0; bin < bins.size(); ++bin) {
        // The fullest bin is 150 units high and the others are scaled to it in whole numbers: 3
        // students against a highest of 7 give 150 * 3 / 7 = 64. Multiplying first matters, since
        // 3 / 7 alone would be 0.
        const int height = 150 * bins[bin] / highest;
        // Bars are 48 wide and start every 54 units, leaving gaps of 6. The last starts at 10 + 54
        // * 9 = 496 and ends at 544, inside the width of 560.
        const std::string x = std::to_string(10 + 54 * bin);
        // SVG counts y downwards, so a bar starts at 165 minus its height to stand on the line at
        // 165. The count sits 5 units above the bar's top.
        html += "<rect x=\"" + x + "\" y=\"" + std::to_string(165 - height) +
                "\" width=\"48\" height=\"" + std::to_string(height) + "\" fill=\"#3f6fb5\"/>";
        html += "<text x=\"" + x + "\" y=\"" + std::to_string(160 - height) + "\">" +
                std::to_string(bins[bin]) + "</text>";
        html += "<text x=\"" + x + "\" y=\"182\">" + std::to_string(bin * 10) +
                (bin == 9 ? "-100" : "-" + std::to_string(bin * 10 + 9)) + "</text>";
    }
    html += "</svg>";
    html += "<h2>Students</h2><table class=\"list\"><tr><th>id</th><th>folder</th><th>library</"
            "th><th>harness</th><th>total</th><th>verdict</th><th>flags</th>";
    for (const OverviewColumn& column : extraColumns) {
        html += "<th>" + htmlEscape(column.heading) + "</th>";
    }
    html += "</tr>";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GradeRow& row = rows[i];
        // A side without a tally shows a dash, which differs from a side that was marked and got
        // 0.
        const auto side = [&](Side s) {
            return row.tallies[s] ? pointsText(row.tallies[s]->sum, kBestSum) : "-";
        };
        // Staff read the reasons on the page and on paper, not in a tooltip.
        std::string flags;
        for (const Flag& flag : row.flags) {
            flags += "<div class=\"signal\"><b>" + htmlEscape(flag.name) +
                     "</b>: " + htmlEscape(flag.reason) + "</div>";
        }
        const std::string why =
            row.error.empty() ? "" : "<div class=\"signal\">" + htmlEscape(row.error) + "</div>";
        html += "<tr><td>" + htmlEscape(row.id) + "</td><td><a href=\"" + htmlEscape(pageNames[i]) +
                "\">" + htmlEscape(row.name) + "</a></td><td>" + side(kLibrary) + "</td><td>" +
                side(kHarness) + "</td><td>" +
                (row.opened ? pointsText(totalPoints(row.tallies), kBestTotal) : "-") +
                "</td><td><span class=\"verdict " + verdictKey(row.verdict()) + "\">" +
                verdictWords(row.verdict()) + "</span>" + why + "</td><td>" + flags + "</td>";
        for (const OverviewColumn& column : extraColumns) {
            html += "<td>" + (i < column.cells.size() ? htmlEscape(column.cells[i]) : "") + "</td>";
        }
        html += "</tr>";
    }
    return html + "</table>" + kPageEnd;
}

} // namespace proclog
