// JUnit XML for CI systems: a test suite per student.
#include "grade/class_reports.h"
#include "grade/markup_escape.h"

namespace proclog {

namespace {

// The leading space lets calls be chained straight after an element name or another attribute. The
// value is escaped here, so callers pass it raw; the name is written as it is.
std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + xmlEscape(value) + "\"";
}

std::string testCase(const std::string& suite, const std::string& className,
                     const std::string& name, const std::string& failure, const std::string& record,
                     bool isError) {
    std::string xml =
        "    <testcase" + attribute("classname", suite + "." + className) + attribute("name", name);
    // An empty failure text is what marks a pass, and the element then closes itself with no body.
    if (failure.empty()) {
        return xml + "/>\n";
    }
    const char* element = isError ? "error" : "failure";
    xml += ">\n      <" + std::string(element) + attribute("message", failure) +
           attribute("type", isError ? "not-opened" : "points-lost") + ">" + xmlEscape(failure);
    if (!record.empty()) {
        xml += "\nrecord as the kernel wrote it: " + xmlEscape(record);
    }
    return xml + "</" + element + ">\n    </testcase>\n";
}

std::string suiteXml(const GradeRow& row) {
    // A row without an id falls back to its folder name, so the suite still has a label.
    const std::string suite = row.id.empty() ? row.name : row.id;
    std::size_t failures = 0;
    for (const GradedTest& test : row.tests) {
        failures += test.score < test.maxScore ? 1 : 0;
    }
    // An unopened submission counts as one test, matching the single "opens" case written for it
    // below with an error.
    const std::size_t tests = row.opened ? row.tests.size() : 1;
    std::string xml = "  <testsuite" + attribute("name", suite) +
                      attribute("tests", std::to_string(tests)) +
                      attribute("failures", std::to_string(failures)) +
                      attribute("errors", row.opened ? "0" : "1") + attribute("skipped", "0") +
                      ">\n    <properties>\n";
    const auto property = [&](const std::string& name, const std::string& value) {
        xml += "      <property" + attribute("name", name) + attribute("value", value) + "/>\n";
    };
    // JUnit has no fields for these details, so they travel as properties of the suite.
    property("folder", row.name);
    property("verdict", verdictKey(row.verdict()));
    property("marks", row.opened ? marksText(row.tallies) : "");
    for (const Flag& flag : row.flags) {
        property("flag " + flag.name, flag.reason);
    }
    xml += "    </properties>\n";
    if (!row.opened) {
        xml += testCase(suite, "submission", "opens", row.error, "", true);
    }
    for (const GradedTest& test : row.tests) {
        // The side is already in the class name, so a prefix up to the first colon and space is
        // dropped: "a: b: c" becomes "b: c". A name without one is kept whole.
        const std::size_t colon = test.name.find(": ");
        xml += testCase(suite, std::string(sideName(test.side)),
                        colon == std::string::npos ? test.name : test.name.substr(colon + 2),
                        test.feedback, test.record, false);
    }
    return xml + "  </testsuite>\n";
}

} // namespace

void writeJunit(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out) {
    // The root element carries the totals and precedes the suites, so a first pass over the rows
    // has to count them. It uses the same rules as suiteXml, and a change to one must be made in
    // the other for the sums to agree. Failures are counted by score while testCase goes by the
    // feedback text, so a test needs feedback exactly when it lost points.
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t errors = 0;
    for (const GradeRow& row : rows) {
        tests += row.opened ? row.tests.size() : 1;
        errors += row.opened ? 0 : 1;
        for (const GradedTest& test : row.tests) {
            failures += test.score < test.maxScore ? 1 : 0;
        }
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"proclog-grade\" tests=\""
        << tests << "\" failures=\"" << failures << "\" errors=\"" << errors << "\">\n";
    writeInOrder(rows, workers, suiteXml, out);
    out << "</testsuites>\n";
}

} // namespace proclog
