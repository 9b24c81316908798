/*
 * Turns the text of a unified diff into files, hunks and numbered added lines, and collects what
 * is wrong with it instead of stopping at the first fault. parsePatch splits the text into lines
 * and walks them once, keeping track of whether it is still in a file's head; this decides whether
 * a head line completes the last file or starts another. Each path goes through takePath, which
 * strips it, checks it with pathFault and notes a refusal. A hunk head hands the walk to readHunk,
 * which moves the shared line index past the hunk's body, so body lines are never read as heads.
 */
#include "patch/patch_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "text/text_escape.h"

namespace proclog {

namespace {

// Above any file's length, and low enough that counting lines from it
// cannot overflow.
constexpr long kMaxLineNumber = std::numeric_limits<int>::max();

// "N" or "N,M" at `text`'s start; moves past it.
bool readRange(std::string_view& text, long& start, long& count) {
    // "12,3 +9" gives start 12 and count 3 and leaves " +9"; "12" alone has a count of 1. The
    // checks for negative values are needed because from_chars accepts a minus sign. On failure
    // `text` stays where it was, but `start` and `count` may have been written.
    const char* end = text.data() + text.size();
    auto [after, failure] = std::from_chars(text.data(), end, start);
    if (failure != std::errc() || start < 0 || start > kMaxLineNumber) {
        return false;
    }
    count = 1;
    if (after != end && *after == ',') {
        auto [afterCount, countFailure] = std::from_chars(after + 1, end, count);
        if (countFailure != std::errc() || count < 0 || count > kMaxLineNumber) {
            return false;
        }
        after = afterCount;
    }
    text.remove_prefix(static_cast<std::size_t>(after - text.data()));
    return true;
}

// "@@ -a,b +c,d @@ anything".
std::optional<PatchHunk> readHunkHead(std::string_view line) {
    if (!line.starts_with("@@ -")) {
        return std::nullopt;
    }
    // Each step removes what it has just matched, so the ranges must come in this order. "@@ -3
    // +3,4 @@ int f" gives old 3,1 and new 3,4, and the text after the second "@@" is not looked
    // at.
    line.remove_prefix(4);
    PatchHunk head;
    if (!readRange(line, head.oldStart, head.oldCount) || !line.starts_with(" +")) {
        return std::nullopt;
    }
    line.remove_prefix(2);
    if (!readRange(line, head.newStart, head.newCount) || !line.starts_with(" @@")) {
        return std::nullopt;
    }
    return head;
}

// The name a "--- " or "+++ " line gives: up to a tab (diff's time stamp),
// without the spaces around it, as patch takes it.
std::string_view headName(std::string_view line) {
    // The caller must have matched the four-byte prefix, as a shorter line has nothing to remove
    // here.
    line.remove_prefix(4);
    line = line.substr(0, line.find('\t'));
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    while (!line.empty() && line.back() == ' ') {
        line.remove_suffix(1);
    }
    return line;
}

// Lines are split at the line feed, so one from a CRLF patch still ends in a carriage return. Just
// one is taken off.
std::string_view withoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

void refuse(ParsedPatch& parsed, std::string_view path, std::string_view why) {
    std::string line = "the patch names a path that is not canonical: " + escaped(path) + " (" +
                       std::string(why) + ")";
    // The whole message is compared, so a path refused for two different reasons gets two lines.
    if (std::find(parsed.refusedPaths.begin(), parsed.refusedPaths.end(), line) ==
        parsed.refusedPaths.end()) {
        parsed.refusedPaths.push_back(std::move(line));
    }
}

// Sets `slot` to the path `name` gives, with -p1 (`strip`) or as it is,
// and refuses it when it is not canonical.
void takePath(ParsedPatch& parsed, std::string& slot, std::string_view name, bool strip) {
    // Checked before the strip and the path rules, which would otherwise refuse this name for its
    // leading slash.
    if (name == kNoFile) {
        slot = kNoFile;
        return;
    }
    slot = name;
    std::string why;
    // "a/kernel/sys.c" becomes "kernel/sys.c". A name that cannot be stripped stays in `slot` as
    // it is, so a refused path is still stored and callers must look at refusedPaths.
    if (strip && !name.empty() && name.front() != '"') { // a quoted name is refused whole
        const std::size_t slash = name.find('/');
        if (slash == std::string_view::npos) {
            why = "no leading folder to strip";
        } else if (slash == 0) {
            why = "a leading slash";
        } else {
            slot = name.substr(slash + 1);
        }
    }
    // A reason found while stripping stands; the general check runs only when there was none.
    if (why.empty()) {
        why = pathFault(slot);
    }
    if (!why.empty()) {
        refuse(parsed, slot, why);
    }
}

// "diff --git OLD NEW": the two names when they can be told apart.
void takeGitNames(ParsedPatch& parsed, PatchFile& file, std::string_view names) {
    // The names are split at the space between them, so there must be exactly one. Otherwise the
    // whole text is refused and both paths stay empty until a later head line fills them.
    const std::size_t space = names.find(' ');
    if (space == std::string_view::npos || names.find(' ', space + 1) != std::string_view::npos) {
        refuse(parsed, names, space == std::string_view::npos ? "not two names" : "a space");
        return;
    }
    takePath(parsed, file.oldPath, names.substr(0, space), true);
    takePath(parsed, file.newPath, names.substr(space + 1), true);
}

// Takes the hunk whose head is lines[i] into `file` (or only past it, when
// it belongs to no file); leaves `i` at its last line.
void readHunk(const std::vector<std::string_view>& lines, std::size_t& i, PatchHunk hunk,
              PatchFile* file) {
    // The loop looks at the line after `i` and steps onto it only once it is taken, so a line that
    // does not fit is left for parsePatch. For "@@ -3,2 +3,3 @@" with the body " a", "-b", "+c",
    // "+d", the added lines are numbered 4 and 5, and both counts reach 0 after "+d".
    hunk.text.append(lines[i]).push_back('\n');
    long oldLeft = hunk.oldCount;
    long newLeft = hunk.newCount;
    long number = hunk.newStart;
    while ((oldLeft > 0 || newLeft > 0) && i + 1 < lines.size()) {
        const std::string_view body = lines[i + 1];
        // This marker is kept in the text but uses up neither count. One that follows the last
        // counted line is left to parsePatch, which passes over it.
        if (!body.starts_with("\\")) { // "\ No newline at end of file"
            // A wholly empty line stands for a blank context line that lost its leading space.
            const char mark = body.empty() ? ' ' : body.front();
            const std::string_view text = body.empty() ? body : body.substr(1);
            if (mark == '+' && newLeft > 0) {
                if (file) {
                    file->added.push_back({static_cast<int>(number), std::string(text)});
                }
                ++number;
                --newLeft;
            } else if (mark == '-' && oldLeft > 0) {
                if (file) {
                    file->removed.emplace_back(text);
                }
                --oldLeft;
            } else if (mark == ' ' && oldLeft > 0 && newLeft > 0) {
                ++number;
                --oldLeft;
                --newLeft;
            } else {
                break; // the head promised more than there is
            }
        }
        hunk.text.append(body).push_back('\n');
        ++i;
    }
    if (file) {
        file->hunks.push_back(std::move(hunk));
    }
}

// An empty result means the prefix is not there; a line that is just the prefix gives an empty
// view instead.
std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
    if (!line.starts_with(prefix)) {
        return std::nullopt;
    }
    return line.substr(prefix.size());
}

} // namespace

// An empty new path falls back to the old one as well, and both may be empty. The reference points
// into this object and lives no longer than it.
const std::string& PatchFile::path() const {
    return newPath.empty() || newPath == kNoFile ? oldPath : newPath;
}

std::string pathFault(std::string_view path) {
    if (path.empty()) {
        return "an empty path";
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // taken for control bytes.
    if (std::any_of(path.begin(), path.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return "a control byte";
    }
    if (path.front() == '"') {
        return "a quoted name";
    }
    if (path.find(' ') != std::string_view::npos) {
        return "a space";
    }
    if (path.front() == '/') {
        return "a leading slash";
    }
    if (path.back() == '/') {
        return "a trailing slash";
    }
    // Walks the components between slashes. In "kernel//sys.c" the first part ends at 6 and the
    // next begins and ends at 7, so it is empty. The last part ends at the path's size, which puts
    // `start` past it and ends the loop.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty()) {
            return "an empty component";
        }
        if (part == "." || part == "..") {
            return "a '" + std::string(part) + "' component";
        }
        start = end + 1;
    }
    return {};
}

ParsedPatch parsePatch(std::string_view patch) {
    ParsedPatch parsed;
    if (patch.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        parsed.problems.push_back("empty patch");
        return parsed;
    }
    // The lines are views into `patch`, while what goes into the result is copied to strings. A
    // last line without a line feed counts, and a final line feed adds no empty line.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < patch.size();) {
        const std::size_t end = patch.find('\n', at);
        const std::size_t stop = end == std::string_view::npos ? patch.size() : end;
        lines.push_back(withoutLineEnd(patch.substr(at, stop - at)));
        at = stop + 1;
    }

    // The file whose head is being read (no hunk yet), and what of it came.
    bool inHead = false, git = false, sawOld = false, sawNew = false;
    // The reference is good only until the next file is added, as the vector may then move its
    // elements.
    const auto startFile = [&](bool gitBlock) -> PatchFile& {
        inHead = true;
        git = gitBlock;
        sawOld = sawNew = false;
        return parsed.files.emplace_back();
    };
    bool sawHunk = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (const auto names = after(line, "diff --git ")) {
            takeGitNames(parsed, startFile(true), *names);
            continue;
        }
        if (line.starts_with("--- ")) {
            // Completes a "diff --git" block that has no "--- " line yet; in any other place it
            // starts a new file, as in a plain diff.
            PatchFile& file = inHead && git && !sawOld ? parsed.files.back() : startFile(false);
            takePath(parsed, file.oldPath, headName(line), true);
            sawOld = true;
            continue;
        }
        if (line.starts_with("+++ ")) {
            // Normally joins the file its "--- " line began. A second "+++ " in one head, or one
            // after a hunk, starts a file of its own.
            PatchFile& file = inHead && !sawNew ? parsed.files.back() : startFile(false);
            takePath(parsed, file.newPath, headName(line), true);
            sawNew = true;
            continue;
        }
        // `old` picks the path the line sets, and `rename` picks which of the two flags is raised.
        const struct {
            std::string_view prefix;
            bool old, rename;
        } gitHeads[] = {{"rename from ", true, true},
                        {"rename to ", false, true},
                        {"copy from ", true, false},
                        {"copy to ", false, false}};
        const auto gitHead =
            std::find_if(std::begin(gitHeads), std::end(gitHeads),
                         [&](const auto& h) { return line.starts_with(h.prefix); });
        if (gitHead != std::end(gitHeads)) {
            // Git's own names carry no prefix to strip.
            PatchFile& file = inHead && git ? parsed.files.back() : startFile(true);
            (gitHead->rename ? file.renamed : file.copied) = true;
            takePath(parsed, gitHead->old ? file.oldPath : file.newPath,
                     line.substr(gitHead->prefix.size()), false);
            continue;
        }
        // Git gives both names even for a new file, so the mode line is what marks the missing
        // side, also when no "--- " line follows.
        if (inHead && git && line.starts_with("new file mode ")) {
            parsed.files.back().oldPath = kNoFile;
            continue;
        }
        if (inHead && git && line.starts_with("deleted file mode ")) {
            parsed.files.back().newPath = kNoFile;
            continue;
        }
        if (line.starts_with("Binary files ") || line == "GIT binary patch") {
            // "Binary files a/x.o and b/x.o differ" is cut after " and ", then loses " differ" and
            // "b/", which leaves "x.o". Without " and " the name starts after the 13 bytes of
            // "Binary files ". A "GIB binary patch" line names no file, so the last file read
            // stands in.
            std::string name =
                parsed.files.empty() ? std::string("a file") : parsed.files.back().path();
            if (line.starts_with("Binary files ")) {
                const std::size_t and_ = line.find(" and ");
                std::string_view named =
                    line.substr(and_ == std::string_view::npos ? 13 : and_ + 5);
                if (named.ends_with(" differ")) {
                    named.remove_suffix(7);
                }
                if (named.starts_with("a/") || named.starts_with("b/")) {
                    named.remove_prefix(2);
                }
                name = named;
            }
            parsed.problems.push_back("binary hunk in " + name);
            continue;
        }
        if (std::optional<PatchHunk> head = readHunkHead(line)) {
            // A hunk before any file is passed over whole, so that none of
            // its lines is taken for a head.
            PatchFile* file = parsed.files.empty() ? nullptr : &parsed.files.back();
            sawHunk = sawHunk || file != nullptr;
            // Ends the head, so that the next "--- " line starts a new file. readHunk leaves `i`
            // on the hunk's last line, and the loop's own step moves past it.
            inHead = false;
            readHunk(lines, i, std::move(*head), file);
        }
        // Anything else: diff's and git's other header lines, or text
        // between files.
    }
    // Added only when nothing else explains the lack of hunks, so a patch of binary hunks alone
    // reports just those.
    if (!sawHunk && parsed.problems.empty()) {
        parsed.problems.push_back("not a unified diff");
    }
    return parsed;
}

std::vector<std::string> namedPaths(const ParsedPatch& patch) {
    std::vector<std::string> paths;
    for (const PatchFile& file : patch.files) {
        for (const std::string* path : {&file.oldPath, &file.newPath}) {
            if (!path->empty() && *path != kNoFile) {
                paths.push_back(*path);
            }
        }
    }
    // unique drops only neighbours that are equal, so the sort has to come first. Refused paths
    // are in the list too.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

} // namespace proclog
