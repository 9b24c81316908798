/*
 * Reads a unified diff into added and removed lines per file, with a list of what could not be
 * read. The text is first cut into views on the caller's buffer; the lines kept are copied, so the
 * result outlives that buffer. One pass then walks the views: a "+++ " line opens a file, and a
 * hunk head hands control to an inner loop that consumes the body by its counts. Lines that are
 * neither are passed over.
 */
#include "similar/patch_lines.h"

#include <charconv>
#include <optional>

namespace proclog::similar {

namespace {

struct HunkHead {
    long oldCount = 1;
    long newStart = 0;
    long newCount = 1;
};

// "N" or "N,M" at `text`'s start; moves past it.
bool readRange(std::string_view& text, long& start, long& count) {
    const char* end = text.data() + text.size();
    auto [after, failure] = std::from_chars(text.data(), end, start);
    // from_chars accepts a minus sign, so negative numbers need their own test.
    if (failure != std::errc() || start < 0) {
        return false;
    }
    // A count left out means one line: "@@ -3 +4,2 @@" gives oldCount 1 and newCount 2.
    count = 1;
    if (after != end && *after == ',') {
        auto [afterCount, countFailure] = std::from_chars(after + 1, end, count);
        if (countFailure != std::errc() || count < 0) {
            return false;
        }
        after = afterCount;
    }
    text.remove_prefix(static_cast<std::size_t>(after - text.data()));
    return true;
}

// "@@ -a,b +c,d @@ anything".
std::optional<HunkHead> readHunkHead(std::string_view line) {
    if (!line.starts_with("@@ -")) {
        return std::nullopt;
    }
    line.remove_prefix(4);
    HunkHead head;
    long oldStart = 0;
    if (!readRange(line, oldStart, head.oldCount) || !line.starts_with(" +")) {
        return std::nullopt;
    }
    line.remove_prefix(2);
    if (!readRange(line, head.newStart, head.newCount) || !line.starts_with(" @@")) {
        return std::nullopt;
    }
    return head;
}

// The name a "+++ " or "--- " line gives: up to a tab (diff's time stamp),
// without git's "a/" or "b/".
std::string fileNameOf(std::string_view line) {
    // Drops the four-character marker unread, so the line must have at least four characters.
    line.remove_prefix(4);
    if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
        line = line.substr(0, tab);
    }
    if (line.starts_with("a/") || line.starts_with("b/")) {
        line.remove_prefix(2);
    }
    return std::string(line);
}

std::string_view withoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

ParsedPatch parsePatch(std::string_view patch) {
    ParsedPatch parsed;
    if (patch.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        parsed.problems.push_back("empty patch");
        return parsed;
    }
    std::vector<std::string_view> lines;
    // A last line without a line feed is kept, and a closing line feed adds no empty line: "a\nb"
    // and "a\nb\n" both give two lines.
    for (std::size_t at = 0; at < patch.size();) {
        const std::size_t end = patch.find('\n', at);
        const std::size_t stop = end == std::string_view::npos ? patch.size() : end;
        lines.push_back(withoutLineEnd(patch.substr(at, stop - at)));
        at = stop + 1;
    }

    std::string oldName;
    bool sawHunk = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.starts_with("--- ")) {
            oldName = fileNameOf(line);
            continue;
        }
        if (line.starts_with("+++ ")) {
            std::string name = fileNameOf(line);
            // A deleted file keeps its old name: the lines it removes are
            // still part of what the patch does.
            parsed.files.push_back({name == "/dev/null" ? oldName : name, {}, {}});
            continue;
        }
        if (line.starts_with("Binary files ") || line == "GIT binary patch") {
            std::string name =
                parsed.files.empty() ? std::string("a file") : parsed.files.back().path;
            if (line.starts_with("Binary files ")) {
                const std::size_t and_ = line.find(" and ");
                // Either cut leaves four characters for fileNameOf to drop: "and " before the
                // second name, or "les " when there is no " and ".
                name = fileNameOf(line.substr(and_ == std::string_view::npos ? 9 : and_ + 1));
                if (name.ends_with(" differ")) {
                    name.resize(name.size() - 7);
                }
            }
            parsed.problems.push_back("binary hunk in " + name);
            continue;
        }
        const std::optional<HunkHead> head = readHunkHead(line);
        if (!head || parsed.files.empty()) {
            continue; // diff's and git's own header lines, or text between files
        }
        sawHunk = true;
        // The reference stays valid because nothing is added to parsed.files until the hunk has
        // been read.
        PatchFile& file = parsed.files.back();
        long oldLeft = head->oldCount;
        long newLeft = head->newCount;
        long number = head->newStart;
        // The next line is only peeked at, so one that does not fit the hunk is left for the outer
        // loop. For "@@ -5,2 +5,3 @@" followed by a context, an added and a context line, the
        // counts go 2/3, 1/2, 1/1, 0/0 and the added line gets number 6.
        while ((oldLeft > 0 || newLeft > 0) && i + 1 < lines.size()) {
            const std::string_view body = lines[i + 1];
            if (body.starts_with("\\")) { // "\ No newline at end of file"
                ++i;
                continue;
            }
            // An empty line is taken as a blank context line that lost its leading space.
            const char mark = body.empty() ? ' ' : body.front();
            const std::string_view text = body.empty() ? body : body.substr(1);
            if (mark == '+' && newLeft > 0) {
                file.added.push_back({static_cast<int>(number), std::string(text)});
                ++number;
                --newLeft;
            } else if (mark == '-' && oldLeft > 0) {
                file.removed.emplace_back(text);
                --oldLeft;
            } else if (mark == ' ' && oldLeft > 0 && newLeft > 0) {
                // Context exists in both files, so it moves the line number and uses up both
                // counts; a removed line leaves the number alone.
                ++number;
                --oldLeft;
                --newLeft;
            } else {
                break; // the head promised more than there is
            }
            ++i;
        }
    }
    // Without a hunk or a binary notice, names alone are no use, so they are dropped too. A patch
    // with only a binary notice keeps its own problem text instead.
    if (!sawHunk && parsed.problems.empty()) {
        parsed.files.clear();
        parsed.problems.push_back("not a unified diff");
    }
    return parsed;
}

} // namespace proclog::similar
