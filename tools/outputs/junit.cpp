// JUnit XML for CI systems: a test suite per student.
#include "outputs/junit.h"
#include "base/write_in_order.h"
#include "text/markup_escape.h"

namespace proclog {

namespace {

// The pieces are appended to one text: a class holds a quarter of a million
// test cases.
void attribute(std::string& xml, std::string_view name, std::string_view value) {
    // The value is escaped but the name is written as it stands, so callers pass fixed attribute
    // names and put outside text in the value.
    xml += ' ';
    xml += name;
    xml += "=\"";
    appendMarkupEscaped(xml, value, true);
    xml += '"';
}

// An empty failure text means the case passed and closes the element at once. Otherwise the text
// is written twice, as the message attribute and as the element's body, and isError chooses
// between an error and a failure element.
void testCase(std::string& xml, std::string_view suite, std::string_view className,
              std::string_view name, std::string_view failure, std::string_view record,
              bool isError) {
    xml += "    <testcase classname=\"";
    appendMarkupEscaped(xml, suite, true);
    xml += '.';
    appendMarkupEscaped(xml, className, true);
    xml += '"';
    attribute(xml, "name", name);
    if (failure.empty()) {
        xml += "/>\n";
        return;
    }
    const std::string_view element = isError ? "error" : "failure";
    xml += ">\n      <";
    xml += element;
    attribute(xml, "message", failure);
    attribute(xml, "type", isError ? "not-opened" : "points-lost");
    xml += '>';
    appendMarkupEscaped(xml, failure, true);
    // The record goes into the body alone, after the failure text, and the message attribute stays
    // short.
    if (!record.empty()) {
        xml += "\nrecord as the kernel wrote it: ";
        appendMarkupEscaped(xml, record, true);
    }
    xml += "</";
    xml += element;
    xml += ">\n    </testcase>\n";
}

struct SuiteCounts {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t errors = 0;
};

// What a row's suite holds, counted once for the suite and the whole class:
// a test case fails when it carries a failure element, that is feedback.
SuiteCounts countsOf(const GradeRow& row) {
    SuiteCounts counts;
    // An unopened row counts as one test and one error, which stand for the "opens" case that
    // appendSuiteXml writes for it.
    counts.tests = row.opened ? row.tests.size() : 1;
    counts.errors = row.opened ? 0 : 1;
    for (const GradedTest& test : row.tests) {
        // Feedback decides, not the score, because testCase writes a failure element on the same
        // condition. If one changes, the other must too, or the totals will disagree with the
        // elements.
        counts.failures += test.feedback.empty() ? 0U : 1U;
    }
    return counts;
}

void appendSuiteXml(const GradeRow& row, std::string& xml) {
    // Both choices are strings of the row, so this refers to one of them without a copy.
    const std::string& suite = row.id.empty() ? row.name : row.id;
    const SuiteCounts counts = countsOf(row);
    xml += "  <testsuite";
    attribute(xml, "name", suite);
    attribute(xml, "tests", std::to_string(counts.tests));
    attribute(xml, "failures", std::to_string(counts.failures));
    attribute(xml, "errors", std::to_string(counts.errors));
    attribute(xml, "skipped", "0");
    xml += ">\n    <properties>\n";
    const auto property = [&](std::string_view name, std::string_view value) {
        xml += "      <property";
        attribute(xml, "name", name);
        attribute(xml, "value", value);
        xml += "/>\n";
    };
    property("folder", row.name);
    property("verdict", verdictKey(row.verdict()));
    property("marks", row.opened ? marksText(row.tallies) : "");
    for (const Flag& flag : row.flags) {
        property("flag " + flag.name, flag.reason);
    }
    xml += "    </properties>\n";
    if (!row.opened) {
        testCase(xml, suite, "submission", "opens", row.error, "", true);
    }
    for (const GradedTest& test : row.tests) {
        // Drops what stands before the first ": ", since the side is in the class name already.
        // "a: b: c" becomes "b: c", and a name without the separator is kept whole.
        const std::string_view name = test.name;
        const std::size_t colon = name.find(": ");
        testCase(xml, suite, sideName(test.side),
                 colon == std::string_view::npos ? name : name.substr(colon + 2), test.feedback,
                 test.record, false);
    }
    xml += "  </testsuite>\n";
}

} // namespace

void writeJunit(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out) {
    // The totals are attributes of the root element, which comes before the suites, so the rows
    // are counted in a pass of their own before any suite is rendered.
    SuiteCounts total;
    for (const GradeRow& row : rows) {
        const SuiteCounts counts = countsOf(row);
        total.tests += counts.tests;
        total.failures += counts.failures;
        total.errors += counts.errors;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"proclog-grade\" tests=\""
        << total.tests << "\" failures=\"" << total.failures << "\" errors=\"" << total.errors
        << "\">\n";
    // The callback reads its row and appends to the text it is handed, changing nothing else, so
    // calls for different rows do not depend on each other.
    writeInOrder(
        rows.size(), workers,
        [&](std::size_t i, std::string& xml) { appendSuiteXml(rows[i], xml); }, out);
    out << "</testsuites>\n";
}

} // namespace proclog
