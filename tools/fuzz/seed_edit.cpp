/*
 * Rebuilds a fuzz input by walking an edit and a stored run side by side. applyEdit takes the edit
 * line by line, with `next` as its place in the run: lines before a change are copied, lines
 * inside it are checked, kept, dropped or inserted, and the rest is copied at the end. That place
 * only moves forward, so 'from' has to come before the changes and the changes have to be in
 * order. Text in changes goes through unescapeSeedText, whose errors are thrown again with the
 * edit's line number.
 */
#include "seed_edit.h"

#include <charconv>
#include <vector>

namespace proclog {

namespace {

[[noreturn]] void fail(std::size_t line, const std::string& why) {
    throw SeedError("edit line " + std::to_string(line) + ": " + why);
}

// from_chars has to use up the whole text, so "12x", "+3" and an empty text are refused, and a
// number too large for size_t comes back as an error.
std::size_t lineNumber(std::string_view text, std::size_t editLine) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number == 0) {
        fail(editLine, "'at' takes a line number from 1, not '" + std::string(text) + "'");
    }
    return number;
}

// The run's lines, and whether its last one ends in a line feed.
struct RunLines {
    std::vector<std::string_view> lines;
    bool lastEndsLine = true;
};

// The lines are views into `run`, so the caller has to keep that text alive and unchanged. "a\nb"
// gives a and b with lastEndsLine false, "a\n" gives a with true, and an empty text gives no lines
// with true.
RunLines linesOf(std::string_view run) {
    RunLines split;
    split.lastEndsLine = run.empty() || run.back() == '\n';
    std::size_t start = 0;
    while (start < run.size()) {
        const std::size_t end = run.find('\n', start);
        split.lines.push_back(run.substr(start, end == std::string_view::npos ? end : end - start));
        start = end == std::string_view::npos ? run.size() : end + 1;
    }
    return split;
}

} // namespace

std::string unescapeSeedText(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else {
            unsigned value = 0;
            const char* digits = text.data() + i + 2;
            // An escape is four characters, so its last digit sits at i + 3, and from_chars has to
            // stop right after both digits: "\x4" and "\x4g" fail. Below, i moves by 3 and the
            // loop adds the fourth.
            if (i + 3 >= text.size() || text[i + 1] != 'x' ||
                std::from_chars(digits, digits + 2, value, 16).ptr != digits + 2) {
                throw SeedError("a backslash starts \\xHH or \\\\ only: '" + std::string(text) +
                                "'");
            }
            bytes += static_cast<char>(value);
            i += 3;
        }
    }
    return bytes;
}

std::string applyEdit(std::string_view edit, const RunLookup& runs) {
    std::string run;
    // Holds views into `run` once 'from' is read, so `run` must not change after that.
    RunLines source;
    bool haveRun = false;
    bool inChange = false;
    bool cut = false;
    std::size_t next = 0; // index of the next line of the run to copy
    std::string out;
    std::size_t editLine = 0;
    std::size_t changeStart = 0; // where the open change begins in the run
    // Every change names a line of the run as it reads, so that a remade run
    // cannot take an edit at a place it no longer fits.
    const auto closeChange = [&] {
        // Only '-' and ' ' lines move `next` while a change is open, so equal places mean it held
        // neither. To add text after the run's last line, a change starts at that line, keeps it
        // and then inserts.
        if (inChange && next == changeStart) {
            fail(editLine, "the change at line " + std::to_string(changeStart + 1) +
                               " gives no line of the run as it reads ('-' or ' ')");
        }
        inChange = false;
    };
    for (const std::string_view line : linesOf(edit).lines) {
        ++editLine;
        if (cut) {
            fail(editLine, "nothing may follow 'cut'");
        }
        const char kind = line.empty() ? '\0' : line[0];
        // An inserted empty line is written as a lone '+', since an empty line of the edit closes
        // the change instead.
        if (inChange && (kind == '-' || kind == ' ' || kind == '+')) {
            std::string text;
            try {
                text = unescapeSeedText(line.substr(1));
            } catch (const SeedError& error) {
                fail(editLine, error.what());
            }
            if (kind != '+') {
                if (next >= source.lines.size() || source.lines[next] != text) {
                    fail(editLine, "line " + std::to_string(next + 1) +
                                       " of the run does not read '" + std::string(line.substr(1)) +
                                       "' (was the run remade?)");
                }
                ++next;
            }
            if (kind != '-') {
                out += text;
                out += '\n';
            }
        } else if (inChange && line == "cut") {
            closeChange();
            cut = true;
        } else if (kind == '\0' || kind == '#') {
            closeChange();
        } else if (line.starts_with("from ")) {
            if (haveRun) {
                fail(editLine, "'from' is given once");
            }
            try {
                run = runs(std::string(line.substr(5)));
            } catch (const SeedError& error) {
                fail(editLine, error.what());
            }
            source = linesOf(run);
            haveRun = true;
        } else if (line.starts_with("at ")) {
            if (!haveRun) {
                fail(editLine, "'from' comes before the first change");
            }
            closeChange();
            const std::size_t at = lineNumber(line.substr(3), editLine) - 1;
            if (at < next || at > source.lines.size()) {
                fail(editLine, "changes go in order within the run's " +
                                   std::to_string(source.lines.size()) + " lines");
            }
            for (; next < at; ++next) {
                out += source.lines[next];
                out += '\n';
            }
            inChange = true;
            changeStart = next;
        } else {
            fail(editLine, "not a line of an edit: '" + std::string(line) + "'");
        }
    }
    if (!haveRun) {
        fail(editLine, "no 'from' line names the run");
    }
    closeChange();
    if (cut) {
        // Each line went into `out` with a line feed, so the last character is one.
        if (!out.empty()) {
            out.pop_back();
        }
        return out;
    }
    for (; next < source.lines.size(); ++next) {
        out += source.lines[next];
        out += '\n';
    }
    // Copying gave the last line a line feed that the run lacks. It comes off again, also when the
    // last line was an inserted one.
    if (!source.lastEndsLine && !out.empty()) {
        out.pop_back();
    }
    return out;
}

} // namespace proclog
