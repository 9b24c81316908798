/*
 * Parses a transcript in one forward walk: each read function consumes the text of one part and
 * fills the matching structure, all through one Reader. The first text that does not fit throws
 * StructureError, which readTranscript turns into structureError while keeping what was filled so
 * far. Passes and pairs are added before they are read, so the last of them may be partly filled,
 * whereas a level check is added only when complete. Returned values, wait statuses and scores are
 * stored here without being judged; only the shape of the text and the levels it repeats are
 * checked.
 */
#include <algorithm>
#include <cstring>

#include "grade/text_escape.h"
#include "grade/transcript.h"

namespace proclog {

namespace {

constexpr std::string_view kLevelHeader = "-- Testing Get & Set Level -- \n";
constexpr std::string_view kScoreMarker = "\t\t -- Score:  ";
constexpr std::size_t kMessageLetters = 20;

// Thrown by Reader::fail and caught in readTranscript and readTrailingTallies, so it stays inside
// this file and callers see only Transcript::structureError.
struct StructureError {
    Problem problem;
};

// A cursor over the text that knows its line number and throws
// StructureError at the first byte that does not fit.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::size_t line() const { return line_; }
    std::size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ == text_.size(); }
    bool startsWith(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
    std::string_view rest() const { return text_.substr(pos_); }

    // Counts the line feeds in the bytes skipped, so line_ stays right however far the cursor
    // jumps. The target must lie between pos_ and the end of the text; moving pos_ by any other
    // way would leave the line number behind.
    void advanceTo(std::size_t target) {
        line_ += static_cast<std::size_t>(
            std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                       text_.begin() + static_cast<std::ptrdiff_t>(target), '\n'));
        pos_ = target;
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw StructureError{{line_, reason}};
    }

    // On a mismatch the cursor has not moved, so the reported line is the one where the expected
    // text should have begun, even when that text spans several lines.
    void expect(std::string_view s) {
        if (!startsWith(s)) {
            fail("expected " + quoted(s) + ", found " + found());
        }
        advanceTo(pos_ + s.size());
    }

    // Signed decimal as the harness writes it: no sign but "-", no leading zero.
    std::int64_t decimal(std::int64_t low, std::int64_t high, const char* what) {
        // Scans with a local index and moves the cursor only at the end, so each failure message
        // quotes the text from the start of the number.
        std::size_t end = pos_;
        const bool negative = end < text_.size() && text_[end] == '-';
        if (negative) {
            ++end;
        }
        const std::size_t digitsStart = end;
        std::uint64_t value = 0;
        // Stops after 20 digits, as many as UINT64_MAX has. A 21st digit is then still waiting at
        // text_[end] and is refused below as out of range.
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9' &&
               end - digitsStart < 20) {
            const auto digit = static_cast<std::uint64_t>(text_[end] - '0');
            // Tests before multiplying: value * 10 + digit fits in 64 bits exactly when value is
            // at most (UINT64_MAX - digit) / 10.
            if (value > (UINT64_MAX - digit) / 10) {
                fail(std::string(what) + " is out of range");
            }
            value = value * 10 + digit;
            ++end;
        }
        const std::size_t digits = end - digitsStart;
        // Refuses an empty number, a lone "-", "007" and "-0", while a plain "0" passes. Each
        // accepted value thus has one spelling only.
        if (digits == 0 || (digits > 1 && text_[digitsStart] == '0') || (negative && value == 0)) {
            fail("expected " + std::string(what) + " in decimal, found " + found());
        }
        // The largest magnitude a negative number may have. Adding 1 before negating keeps
        // INT64_MIN from overflowing: for low = -2147483648 this is 2147483647 + 1 = 2147483648. A
        // low of zero or more gives 0, which refuses each negative number, since "-0" is already
        // gone.
        const std::uint64_t negativeLimit =
            low < 0 ? static_cast<std::uint64_t>(-(low + 1)) + 1 : 0;
        // The upper limit is compared as unsigned, so high must not be negative.
        const bool fits =
            negative ? value <= negativeLimit : value <= static_cast<std::uint64_t>(high);
        if (!fits || (end < text_.size() && text_[end] >= '0' && text_[end] <= '9')) {
            fail(std::string(what) + " is out of range");
        }
        advanceTo(end);
        // Negates value - 1 and then subtracts 1, so that INT64_MIN is reached without overflow: 5
        // becomes -4 - 1 = -5. Here value is at least 1 because "-0" was refused.
        return negative ? -static_cast<std::int64_t>(value - 1) - 1
                        : static_cast<std::int64_t>(value);
    }

    std::int32_t int32(const char* what) {
        return static_cast<std::int32_t>(decimal(INT32_MIN, INT32_MAX, what));
    }

    // Takes the whole line with its line feed, so anything after the number, even a space, is a
    // structure error.
    std::int32_t numberLine(std::string_view prefix, const char* what) {
        expect(prefix);
        const std::int32_t value = int32(what);
        expect("\n");
        return value;
    }

    std::string found() const {
        if (atEnd()) {
            return "the end of the transcript";
        }
        return quoted(text_.substr(pos_, 40));
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

std::string number(std::int32_t value) {
    return std::to_string(value);
}

// Finds both captured outputs by the line that follows them, since their own content is free text.
// Either may be empty. On failure kbuild may already be filled while headerRead is still false.
void readHeader(Reader& reader, Transcript& transcript) {
    reader.expect("kbuild: ");
    const std::string_view rest = reader.rest();
    // The command output may hold line feeds; the ksum line is the first line
    // that begins with "ksum: ", and the level tests begin after it.
    const std::size_t ksum = rest.find("\nksum: ");
    if (ksum == std::string_view::npos) {
        reader.fail("no line beginning with \"ksum: \" follows the kbuild line");
    }
    transcript.kbuild = std::string(rest.substr(0, ksum));
    // The + 1 steps over the line feed that was part of the search, which puts the cursor at the
    // start of the ksum line.
    reader.advanceTo(reader.pos() + ksum + 1);
    reader.expect("ksum: ");
    const std::string_view afterKsum = reader.rest();
    // The leading line feed lets the heading match only at the start of a line. The cursor is then
    // left on the heading itself, because readLevelTests expects to read it.
    const std::size_t levels = afterKsum.find("\n" + std::string(kLevelHeader));
    if (levels == std::string_view::npos) {
        reader.fail("the level tests do not follow the ksum line");
    }
    transcript.ksum = std::string(afterKsum.substr(0, levels));
    reader.advanceTo(reader.pos() + levels + 1);
    transcript.headerRead = true;
}

// A level call on the library side, then in a harness-side child, each with
// its outcome line.
void readBothSides(Reader& reader, const std::string& heading, LevelCheck& check) {
    // The two sides are not alike: only the harness side runs in a child, so only it has a wait
    // status line before its returned value.
    reader.expect(heading + "\tvia library\n");
    check.returned[kLibrary] = reader.numberLine("\tReturned: ", "a returned value");
    reader.expect(heading + "\tvia harness\n");
    check.harnessWaitStatus =
        reader.numberLine("\tchild finished with return code: ", "a wait status");
    check.returned[kHarness] = reader.numberLine("\tReturned: ", "a returned value");
}

// The level and the user are known beforehand and must appear in the heading as given. The
// expected value is only stored beside what was returned; a difference between them is no
// structure error.
LevelCheck readSetCase(Reader& reader, std::int32_t level, bool asSuperuser,
                       std::int32_t expected) {
    LevelCheck check;
    check.level = level;
    check.asSuperuser = asSuperuser;
    check.expected = expected;
    check.line = reader.line();
    reader.expect("-- 1. Set level to " + number(level) + " as " +
                  (asSuperuser ? "superuser. --" : "non-superuser. --") + "\n");
    readBothSides(reader, " -- Invoking Set Level -- \n", check);
    return check;
}

// A get check has no numbered heading, so its line is that of the first "Invoking Get Level". The
// level set just before is both the level and the expected answer.
LevelCheck readGetCheck(Reader& reader, std::int32_t level) {
    LevelCheck check;
    check.isGet = true;
    check.level = level;
    check.expected = level;
    check.line = reader.line();
    readBothSides(reader, " -- Invoking Get Level -- \n", check);
    return check;
}

// The same set case appears twice in a row, heading included, before the get; both are kept as
// separate checks.
void readGetSetLevel(Reader& reader, std::int32_t level, std::vector<LevelCheck>& checks) {
    reader.expect(kLevelHeader);
    checks.push_back(readSetCase(reader, level, true, level));
    checks.push_back(readSetCase(reader, level, true, level));
    checks.push_back(readGetCheck(reader, level));
}

// Three calls that should return -1, each printed twice: level 8, level -1, and level 7 without
// superuser rights. The group for level 7 follows, so a whole section gives 6 + 3 = 9 checks.
void readLevelTests(Reader& reader, std::vector<LevelCheck>& checks) {
    reader.expect(kLevelHeader);
    for (const auto& [level, asSuperuser] :
         {std::pair{8, true}, std::pair{-1, true}, std::pair{7, false}}) {
        checks.push_back(readSetCase(reader, level, asSuperuser, -1));
        checks.push_back(readSetCase(reader, level, asSuperuser, -1));
    }
    readGetSetLevel(reader, 7, checks);
}

// The level printed in the trace must be the level of the pair being read; a trace for another
// level ends the reading here.
std::int32_t readInvoke(Reader& reader, std::size_t side, std::int32_t level) {
    reader.expect(" -- Invoking Proc Log call -- \n");
    reader.expect(side == kLibrary ? "\tvia library\n" : "\tvia syscall interface\n");
    reader.expect("\t\tlevel:" + number(level) + "\n");
    return reader.numberLine("\tchild finished with return code: ", "a wait status");
}

// The record of a FOUND line is followed by the score marker. A record holds
// no "<" but its first byte and is at most one read long, and the lines the
// harness writes after a FOUND line hold the marker only after the next "<";
// so the last marker before the next "<", within one read's length, ends it.
// A record text that itself holds the marker is thus still read whole.
void readFoundRecord(Reader& reader, std::string_view text, PairSide& side) {
    if (!reader.startsWith("<")) {
        reader.fail("a FOUND record must begin with \"<\", found " + reader.found());
    }
    side.recordLine = reader.line();
    const std::size_t start = reader.pos();
    // The cursor stands on a "<", so the window holds at least one byte and the length passed to
    // memchr cannot go below zero.
    const std::size_t windowEnd = std::min(text.size(), start + kMaxRecordBytes);
    const void* lt = std::memchr(text.data() + start + 1, '<', windowEnd - start - 1);
    const std::size_t searchEnd =
        lt == nullptr ? windowEnd
                      : static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
    // The search runs backwards from searchEnd. For "<6>abc" followed by the marker it stops six
    // bytes after start, and the record is "<6>abc".
    const std::size_t marker = text.rfind(kScoreMarker, searchEnd);
    // The backward search does not stop at start, so it can run into the marker of an earlier
    // record. A hit at or before start therefore means that this record has none.
    if (marker == std::string_view::npos || marker <= start) {
        reader.fail("the FOUND record is not followed by \"\\t\\t -- Score:  \" within " +
                    std::to_string(kMaxRecordBytes) + " bytes");
    }
    side.record = std::string(text.substr(start, marker - start));
    reader.advanceTo(marker + kScoreMarker.size());
    side.claimedScore = reader.int32("a score");
    reader.expect("\n");
}

// The record of a Found line ends with the line feed the harness adds, after
// which the next trace line is known exactly. The first line feed within one
// read's length that is followed by it ends the record; a record that itself
// holds a line feed and that very line is cut there and the rest then fails
// the structure, so it is reported, never misread silently.
void readLeakedRecord(Reader& reader, std::string_view text, std::string_view next,
                      PairSide& side) {
    reader.expect("\t\tFound: ");
    if (!reader.startsWith("<")) {
        reader.fail("a Found record must begin with \"<\", found " + reader.found());
    }
    side.recordLine = reader.line();
    const std::size_t start = reader.pos();
    const std::size_t last = std::min(text.size(), start + kMaxRecordBytes);
    // The end may lie at start + kMaxRecordBytes itself, so a record of exactly 2048 bytes is
    // still accepted. Reaching a "<" or the end of the window leads to the failure below.
    for (std::size_t end = start + 1; end <= last && end < text.size(); ++end) {
        if (text[end] == '<') {
            break;
        }
        if (text[end] == '\n' && text.substr(end + 1).starts_with(next)) {
            side.found = true;
            side.record = std::string(text.substr(start, end - start));
            // Skips only the record's line feed. The text in next stays unread, and the normal
            // reading of the following part consumes it.
            reader.advanceTo(end + 1);
            return;
        }
    }
    reader.fail("the Found record is not followed by " + quoted(next.substr(0, 40)) + " within " +
                std::to_string(kMaxRecordBytes) + " bytes");
}

void readDeliveredSide(Reader& reader, std::string_view text, std::size_t sideIndex,
                       std::int32_t level, PairSide& side) {
    reader.expect("-- Log message ");
    const std::string_view rest = reader.rest();
    // The size test comes first because rest[kMessageLetters] is read as well: 20 letters alone,
    // without a line feed after them, are refused.
    const bool letters = rest.size() > kMessageLetters &&
                         std::all_of(rest.begin(), rest.begin() + kMessageLetters,
                                     [](char c) { return c >= 'a' && c <= 'z'; }) &&
                         rest[kMessageLetters] == '\n';
    if (!letters) {
        reader.fail("expected a message of 20 lower-case letters, found " + reader.found());
    }
    // The stored message includes its line feed and is 21 bytes long.
    side.message = std::string(rest.substr(0, kMessageLetters + 1));
    reader.advanceTo(reader.pos() + kMessageLetters + 1);
    side.waitStatus = readInvoke(reader, sideIndex, level);
    side.returned = reader.numberLine("\treturned: ", "a returned value");
    // Trials are printed from 0 but stored as a count, so a message found under "Trial 2" gives
    // trials = 3. Reading stops at the first find; the closing "Did not find" line belongs only to
    // ten failed trials.
    for (int trial = 0; trial < kTrials; ++trial) {
        reader.expect("\t\t-- Trial " + std::to_string(trial) + " -- \n");
        reader.expect("\t-- Checking for message -- \n");
        if (reader.startsWith("\t\t -- FOUND:  ")) {
            reader.expect("\t\t -- FOUND:  ");
            readFoundRecord(reader, text, side);
            side.found = true;
            side.trials = trial + 1;
            return;
        }
        reader.expect("\t\t-- Trial Failed -- \n");
    }
    side.trials = kTrials;
    reader.expect("\t\t Did not find message -- \n");
}

// A suppressed message gets a single look with no trials and no returned line, so message,
// returned and trials keep their defaults. When nothing leaked, found stays false and record
// empty.
void readSuppressedSide(Reader& reader, std::string_view text, std::size_t sideIndex,
                        std::int32_t current, std::int32_t level, PairSide& side) {
    side.waitStatus = readInvoke(reader, sideIndex, level);
    reader.expect("\t-- Checking for message -- \n");
    if (!reader.startsWith("\t\tFound: ")) {
        reader.expect("\t\t Did not find message -- \n");
        return;
    }
    // Works out the trace that must follow a leaked record. With current = 3 and level 5, the
    // library side is followed by the syscall side of level 5, and the harness side by the library
    // side of level 6. After level 7 comes the next pass, which sets level 4. Such a pass exists,
    // because a suppressed level 7 means that current is at most 6.
    std::string next;
    if (sideIndex == kLibrary) {
        next =
            " -- Invoking Proc Log call -- \n\tvia syscall interface\n\t\tlevel:" + number(level) +
            "\n";
    } else if (level < kLevels - 1) {
        next = "-- Log message -- \n -- Invoking Proc Log call -- \n\tvia library\n\t\tlevel:" +
               number(level + 1) + "\n";
    } else {
        next = std::string(kLevelHeader) + "-- 1. Set level to " + number(current + 1) +
               " as superuser. --\n";
    }
    readLeakedRecord(reader, text, next, side);
}

// Message levels up to the current level are delivered and the others suppressed: with current =
// 3, levels 0 to 3 are read as delivered pairs and 4 to 7 as suppressed ones.
void readPass(Reader& reader, std::string_view text, std::int32_t current, Pass& pass) {
    pass.current = current;
    readGetSetLevel(reader, current, pass.checks);
    for (std::int32_t level = 0; level < kLevels; ++level) {
        // The pair is added before it is read, so a failure in its middle keeps the sides read so
        // far. The reference holds only until the next emplace_back.
        Pair& pair = pass.pairs.emplace_back();
        pair.level = level;
        pair.delivered = level <= current;
        pair.line = reader.line();
        if (pair.delivered) {
            readDeliveredSide(reader, text, kLibrary, level, pair.sides[kLibrary]);
            readDeliveredSide(reader, text, kHarness, level, pair.sides[kHarness]);
        } else {
            reader.expect("-- Log message -- \n");
            readSuppressedSide(reader, text, kLibrary, current, level, pair.sides[kLibrary]);
            readSuppressedSide(reader, text, kHarness, current, level, pair.sides[kHarness]);
        }
    }
}

Tally readTally(Reader& reader, std::string_view label) {
    reader.expect(label);
    Tally tally;
    tally.sum = reader.int32("a tally sum");
    reader.expect(" : ");
    // The range passed to decimal excludes negative counts, so the cast to unsigned keeps the
    // value.
    tally.count = static_cast<std::uint64_t>(reader.decimal(0, INT64_MAX, "an entry count"));
    reader.expect("\n");
    return tally;
}

// For a text that left the structure: the tallies of its last two lines, if
// they are tally lines, so that the claim can still be shown.
void readTrailingTallies(std::string_view text, Transcript& transcript) {
    if (!text.ends_with("\n")) {
        return;
    }
    // Starts one byte before the final line feed, so the hit is the line feed that ends the line
    // before the last.
    const std::size_t harStart = text.rfind('\n', text.size() - 2);
    if (harStart == std::string_view::npos) {
        return;
    }
    // The test for 0 keeps harStart - 1 from wrapping to the largest size, which would make rfind
    // search the whole text again. With no earlier line feed the first tally line starts at 0.
    const std::size_t libStart =
        harStart == 0 ? std::string_view::npos : text.rfind('\n', harStart - 1);
    const std::size_t from = libStart == std::string_view::npos ? 0 : libStart + 1;
    try {
        Reader reader(text.substr(from));
        const Tally library = readTally(reader, "LIB RES: ");
        const Tally harness = readTally(reader, "HAR RES: ");
        // Both lines must parse and nothing may follow them; otherwise neither tally is taken.
        if (reader.atEnd()) {
            transcript.claimed = {library, harness};
        }
    } catch (const StructureError&) {
    }
}

} // namespace

Transcript readTranscript(std::string_view text) {
    Transcript transcript;
    Reader reader(text);
    try {
        readHeader(reader, transcript);
        readLevelTests(reader, transcript.levelTests);
        for (std::int32_t current = 0; current < kLevels; ++current) {
            readPass(reader, text, current, transcript.passes.emplace_back());
        }
        // Set before the tally is read, so it also marks where the LIB RES line was due when that
        // line does not fit.
        transcript.tallyLine = reader.line();
        const Tally library = readTally(reader, "LIB RES: ");
        const Tally harness = readTally(reader, "HAR RES: ");
        transcript.claimed = {library, harness};
        if (!reader.atEnd()) {
            reader.fail("text follows the HAR RES line: " + reader.found());
        }
    } catch (const StructureError& error) {
        transcript.structureError = error.problem;
        // Text after the HAR RES line fails only once claimed has been filled. It is cleared so
        // that the claim comes from the last two lines of the text or stays empty.
        transcript.claimed = {};
        readTrailingTallies(text, transcript);
    }
    return transcript;
}

} // namespace proclog
