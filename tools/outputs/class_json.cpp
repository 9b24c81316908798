// The class as one JSON document; its schema is schema/class-report.schema.json.
// A class of a thousand students with every test is tens of megabytes, so
// each student is written straight into its line rather than built as a
// document tree first.
#include <array>
#include <charconv>

#include "base/write_in_order.h"
#include "outputs/class_json.h"
#include "text/markup_escape.h"

namespace proclog {

namespace {

// Writes onto the end of a text that the caller keeps (and reuses).
class JsonLine {
  public:
    // Keeps a reference and appends to it, so the text must outlive the writer, and whatever it
    // already holds is left in place.
    explicit JsonLine(std::string& text) : text_(text) {}

    // The next member of the object being written.
    JsonLine& key(std::string_view name) {
        if (!first_) {
            text_ += ',';
        }
        first_ = false;
        appendJsonString(text_, name);
        text_ += ':';
        return *this;
    }
    JsonLine& string(std::string_view value) {
        appendJsonString(text_, value);
        return *this;
    }
    JsonLine& stringOrNull(std::string_view value) {
        // Empty text and absent text look the same to the reader: both become null.
        return value.empty() ? raw("null") : string(value);
    }
    JsonLine& number(long long value) {
        // The longest long long, -9223372036854775808, takes 20 characters, so the conversion
        // cannot run out of room and its error code needs no test.
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        return raw(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }
    JsonLine& boolean(bool value) { return raw(value ? "true" : "false"); }
    JsonLine& raw(std::string_view value) {
        text_ += value;
        return *this;
    }
    JsonLine& open(char bracket) {
        text_ += bracket;
        // One flag serves any depth of nesting. Opening a bracket starts a fresh list of members;
        // closing one means the parent already holds that value, so the parent's next key needs a
        // comma. For {"a":[],"b":1}, close(']') clears the flag and key("b") writes the comma.
        first_ = true;
        return *this;
    }
    JsonLine& close(char bracket) {
        text_ += bracket;
        first_ = false;
        return *this;
    }
    // Before the next element of an array.
    JsonLine& element(bool isFirst) {
        // Arrays do not use the flag for their commas, so the caller has to say which element is
        // the first.
        if (!isFirst) {
            text_ += ',';
        }
        first_ = true;
        return *this;
    }

  private:
    std::string& text_;
    bool first_ = true;
};

void writeMarks(JsonLine& line, const GradeRow& row) {
    // Writes a value alone; the caller must have written the "marks" key just before.
    line.open('{');
    for (const Side side : kSides) {
        const std::optional<Tally>& tally = row.tallies[side];
        line.key(sideName(side));
        if (!tally) {
            line.raw("null");
            continue;
        }
        // The percentages go through raw because they arrive as finished number text, and number
        // takes integers only.
        line.open('{')
            .key("sum")
            .number(tally->sum)
            .key("count")
            .number(static_cast<long long>(tally->count))
            .key("max")
            .number(kBestSum)
            .key("percent")
            .raw(percentNumber(percentOf(tally->sum, kBestSum)))
            .close('}');
    }
    line.key("total");
    // Depends on whether the submission opened, not on the tallies, so a total can stand beside a
    // side that is null.
    if (row.opened) {
        const int points = totalPoints(row.tallies);
        line.open('{')
            .key("points")
            .number(points)
            .key("max")
            .number(kBestTotal)
            .key("percent")
            .raw(percentNumber(percentOf(points)))
            .close('}');
    } else {
        line.raw("null");
    }
    line.close('}');
}

void appendStudentJsonLine(const GradeRow& row, std::string& text) {
    JsonLine line(text);
    line.open('{')
        .key("id")
        .string(row.id)
        .key("folder")
        .string(row.name)
        .key("layout")
        .string(layoutName(row.layout))
        .key("opened")
        .boolean(row.opened)
        .key("consistent");
    // A submission that did not open was not checked, so its consistency is null rather than
    // false.
    row.opened ? line.boolean(row.consistent) : line.raw("null");
    line.key("verdict").string(verdictKey(row.verdict())).key("marks");
    writeMarks(line, row);
    line.key("reason").stringOrNull(row.error).key("flags").open('[');
    for (std::size_t i = 0; i < row.flags.size(); ++i) {
        line.element(i == 0)
            .open('{')
            .key("name")
            .string(row.flags[i].name)
            .key("reason")
            .string(row.flags[i].reason)
            .close('}');
    }
    line.close(']').key("causes").open('[');
    for (std::size_t i = 0; i < row.causes.size(); ++i) {
        const LikelyCause& cause = row.causes[i];
        line.element(i == 0)
            .open('{')
            .key("key")
            .string(cause.key)
            .key("cause")
            .string(cause.cause)
            .key("pointsLost")
            .number(cause.pointsLost)
            .key("evidence")
            .open('[');
        for (std::size_t j = 0; j < cause.evidence.size(); ++j) {
            // A plain string needs no bracket of its own; element places the comma and the value
            // follows directly.
            line.element(j == 0).string(cause.evidence[j]);
        }
        line.close(']').close('}');
    }
    line.close(']').key("tests").open('[');
    for (std::size_t i = 0; i < row.tests.size(); ++i) {
        const GradedTest& test = row.tests[i];
        line.element(i == 0)
            .open('{')
            .key("id")
            .string(test.id)
            .key("name")
            .string(test.name)
            .key("side")
            .string(sideName(test.side))
            .key("score")
            .number(test.score)
            .key("max")
            .number(test.maxScore)
            .key("feedback")
            .stringOrNull(test.feedback);
        // Left out when empty, unlike feedback, which becomes null. Readers must test whether the
        // key is present.
        if (!test.record.empty()) {
            line.key("record").string(test.record);
        }
        line.close('}');
    }
    line.close(']').close('}');
}

} // namespace

// The frame around the students is written by hand, so its brackets must balance across the
// statements before and after writeInOrder. With no rows nothing is written between them, and the
// result is still valid JSON with an empty array.
void writeClassJson(const std::vector<GradeRow>& rows, unsigned workers, std::ostream& out) {
    out << "{\n  \"format\": \"proclog-grade class report\",\n  \"version\": 1,\n"
        << "  \"maximum\": {\"side\": " << kBestSum << ", \"total\": " << kBestTotal << "},\n"
        << "  \"students\": [";
    // A student a line: a class of a thousand stays quick to write and to read.
    const auto render = [&](std::size_t i, std::string& piece) {
        // Runs on several threads at once, but each call reads one row and appends to the piece it
        // was given. Capturing by reference holds because writeInOrder joins its threads before it
        // returns.
        piece += "\n    ";
        appendStudentJsonLine(rows[i], piece);
    };
    // The comma is written before the next piece, whose leading line feed then starts a new line,
    // so a student's line ends in "}," except for the last.
    writeInOrder(rows.size(), workers, render, out, ",");
    out << "\n  ]\n}\n";
}

} // namespace proclog
