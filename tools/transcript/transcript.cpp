/*
 * Turns a transcript's text into a Transcript by moving one Reader over it, front to back, in the
 * order of the plan: header, level tests, one pass for each current level, tallies. The read
 * functions consume the fixed text of a step, store the values in it and leave the cursor where
 * the next step begins. Text that does not fit throws StructureError, which readTranscript
 * catches, keeping what was stored until then. Records are free text, so their end is found by
 * looking for the step headAfter predicts; the order coded there must match the order in which the
 * read functions run.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "common/transcript_format.h"
#include "text/text_escape.h"
#include "transcript/transcript.h"

namespace proclog {

std::string_view sideName(Side side) {
    return side == kLibrary ? "library" : "harness";
}

std::string_view tallyName(Side side) {
    // The name is what stands before the first colon of the tally head, so an entry of kTallyHeads
    // must hold a colon for this length to be right.
    std::string_view head = format::kTallyHeads[static_cast<std::size_t>(side)];
    head.remove_suffix(head.size() - head.find(':'));
    return head;
}

namespace {

using namespace format;

// Carries a Problem from any depth of the read functions up to readTranscript or
// readTrailingTallies. Both catch it, so it does not reach their callers.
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

    // Counts the line feeds it passes over, which keeps line_ right without a second scan from the
    // start. The target must not lie before pos_, as the cursor only moves forward.
    void advanceTo(std::size_t target) {
        line_ += static_cast<std::size_t>(
            std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                       text_.begin() + static_cast<std::ptrdiff_t>(target), '\n'));
        pos_ = target;
    }

    // Names the line the cursor stands on, so callers test first and move afterwards; the line
    // reported is then the one where the unfit text begins.
    [[noreturn]] void fail(const std::string& reason) const {
        throw StructureError{{line_, reason}};
    }

    void expect(std::string_view s) {
        if (!startsWith(s)) {
            fail("expected " + quoted(s) + ", found " + found());
        }
        advanceTo(pos_ + s.size());
    }

    // Signed decimal as the harness writes it: no sign but "-", no leading zero.
    std::int64_t decimal(std::int64_t low, std::int64_t high, const char* what) {
        // The number is scanned with a local index and the cursor moves only once it is accepted,
        // so a failure still quotes it from its first byte.
        std::size_t end = pos_;
        const bool negative = end < text_.size() && text_[end] == '-';
        if (negative) {
            ++end;
        }
        const std::size_t digitsStart = end;
        std::uint64_t value = 0;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9' &&
               end - digitsStart < 20) {
            const auto digit = static_cast<std::uint64_t>(text_[end] - '0');
            // Checks that value * 10 + digit fits without computing it. With value at
            // 1844674407370955161 a digit 5 still gives UINT64_MAX, while a 6 is refused.
            if (value > (UINT64_MAX - digit) / 10) {
                fail(std::string(what) + " is out of range");
            }
            value = value * 10 + digit;
            ++end;
        }
        const std::size_t digits = end - digitsStart;
        // Each number has one accepted spelling: "", "-", "007" and "-0" all fail here. Refusing
        // "-0" also means a negative value is at least 1 below, where 1 is subtracted from it.
        if (digits == 0 || (digits > 1 && text_[digitsStart] == '0') || (negative && value == 0)) {
            fail("expected " + std::string(what) + " in decimal, found " + found());
        }
        // Adding 1 before negating keeps the most negative low from overflowing: for INT32_MIN
        // this is 2147483647 + 1 = 2147483648. A low of 0 gives the limit 0, so "-5" is out of
        // range.
        const std::uint64_t negativeLimit =
            low < 0 ? static_cast<std::uint64_t>(-(low + 1)) + 1 : 0;
        const bool fits =
            negative ? value <= negativeLimit : value <= static_cast<std::uint64_t>(high);
        // A digit still standing here means the scan stopped at its cap of 20 digits, so the
        // number is too long whatever its first 20 digits say.
        if (!fits || (end < text_.size() && text_[end] >= '0' && text_[end] <= '9')) {
            fail(std::string(what) + " is out of range");
        }
        advanceTo(end);
        // Negates by way of value - 1, since the size of INT64_MIN does not fit in an int64_t:
        // 9223372036854775808 becomes -9223372036854775807 - 1.
        return negative ? -static_cast<std::int64_t>(value - 1) - 1
                        : static_cast<std::int64_t>(value);
    }

    std::int32_t int32(const char* what) {
        return static_cast<std::int32_t>(decimal(INT32_MIN, INT32_MAX, what));
    }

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

// The head of a step of the plan, as the harness writes it: a fixed text,
// or a delivered message's head, its letters and then a fixed text.
struct StepHead {
    std::string text;
    // When set, kMessageLetters letters and a line feed stand between text and afterMessage. Only
    // their shape is checked, as the letters themselves are not known in advance.
    bool message;
    std::string afterMessage;
};

StepHead fixedHead(std::string text) {
    return {std::move(text), false, {}};
}

StepHead messageHead(std::string afterMessage) {
    return {std::string(kLogMessageHead), true, std::move(afterMessage)};
}

// The size test is strict because the line feed after the letters is read too; it must come first,
// before any byte is looked at.
bool isMessageAt(std::string_view text) {
    return text.size() > kMessageLetters &&
           std::all_of(text.begin(), text.begin() + kMessageLetters, isMessageLetter) &&
           text[kMessageLetters] == '\n';
}

bool startsWithStep(std::string_view text, const StepHead& head) {
    if (!text.starts_with(head.text)) {
        return false;
    }
    if (!head.message) {
        return true;
    }
    text.remove_prefix(head.text.size());
    // isMessageAt must hold before the cut: it proves that the letters and their line feed are
    // there, so substr starts within the text.
    return isMessageAt(text) && text.substr(kMessageLetters + 1).starts_with(head.afterMessage);
}

// The lines that open a log call, for every side and level of the plan:
// made once, as every pair of every transcript reads them.
const std::string& invokeHead(Side side, std::int32_t level) {
    // Filled on the first call and then kept for the life of the program, which lets callers hold
    // the reference. The level must lie within kLowestLevel..kHighestLevel, as it is turned into
    // an index unchecked.
    static const auto heads = [] {
        std::array<std::array<std::string, kLevelCount>, kSides.size()> made;
        for (const Side each : kSides) {
            for (std::int32_t at = kLowestLevel; at <= kHighestLevel; ++at) {
                made[static_cast<std::size_t>(each)][static_cast<std::size_t>(at - kLowestLevel)] =
                    std::string(kInvokeProcLog) + std::string(logChannelLine(channelOf(each))) +
                    numberLine(kLogLevelHead, at);
            }
        }
        return made;
    }();
    return heads[static_cast<std::size_t>(side)][static_cast<std::size_t>(level - kLowestLevel)];
}

const std::string& trialHead(int trial) {
    static const auto lines = [] {
        std::array<std::string, kTrials> made;
        for (int at = 0; at < kTrials; ++at) {
            made[static_cast<std::size_t>(at)] = trialLine(at);
        }
        return made;
    }();
    return lines[static_cast<std::size_t>(trial)];
}

// Where a pass reaches pair `level` of pass `current`, and what the harness
// writes first there.
StepHead pairHead(std::int32_t current, std::int32_t level) {
    // A delivered pair opens with its message, a suppressed one with the kSuppressedPair text and
    // no message. readPass makes the same choice by isDelivered.
    if (isDelivered(current, level)) {
        return messageHead(invokeHead(kLibrary, level));
    }
    return fixedHead(std::string(kSuppressedPair) + invokeHead(kLibrary, level));
}

// What the plan writes after one side of pair `level` of pass `current` is
// done: the other side, the next pair, the next pass or the tallies.
StepHead headAfter(std::int32_t current, std::int32_t level, Side side) {
    // The harness side of a delivered pair has a message of its own. On a suppressed pair the
    // kSuppressedPair text stands once, before the library side, so it is not part of this head.
    if (side == kLibrary) {
        if (isDelivered(current, level)) {
            return messageHead(invokeHead(kHarness, level));
        }
        return fixedHead(invokeHead(kHarness, level));
    }
    if (level < kHighestLevel) {
        return pairHead(current, level + 1);
    }
    // The next pass opens with its level header and first set case. These are the texts
    // readGetSetLevel and then readSetCase expect, joined here to make a chance match inside a
    // record less likely.
    if (current < kHighestLevel) {
        const SetLevelCase first = getSetCase(current + 1);
        return fixedHead(std::string(kLevelHeader) + setCaseHead(first.level) +
                         std::string(setCaseIdentity(first.asSuperuser)));
    }
    return fixedHead(std::string(kTallyHeads[static_cast<std::size_t>(kLibrary)]));
}

// Where one place of the plan stands, for the record read there.
struct Place {
    std::int32_t current;
    std::int32_t level;
    Side side;
};

// The end of the record that begins at `start`. A record holds no "<" but its
// first byte and is at most one read long; within that, the record ends at
// the last place where `closing` and then the plan's next step follow. Text
// after the true end holds neither again before the next record, so a record
// that itself holds the closing text, or the next step's, is still read whole.
// `closingLength` tells how long the closing text is where it stands whole;
// it begins with the byte `first`, which is searched for first.
template <typename Closing>
std::optional<std::size_t> recordEnd(std::string_view text, std::size_t start, char first,
                                     const Closing& closingLength, const StepHead& next) {
    // Start must be the place of the record's own "<", which beginRecord has checked; the search
    // for the next "<" begins one byte after it.
    const std::size_t readEnd = std::min(text.size(), start + kKernelLogReadLength);
    const void* lt = std::memchr(text.data() + start + 1, '<', readEnd - start - 1);
    const std::size_t bound =
        lt == nullptr ? readEnd
                      : static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
    // Goes backwards, so the first match is the last possible end. An end equal to the bound is
    // allowed, which admits a record of exactly kKernelLogReadLength bytes; end > start keeps the
    // record from being empty and end - 1 from wrapping.
    for (std::size_t end = text.rfind(first, bound); end != std::string_view::npos && end > start;
         end = text.rfind(first, end - 1)) {
        const std::optional<std::size_t> length = closingLength(text.substr(end));
        // The bound limits only where the record may end. The closing text and the next step are
        // matched in the full text and may reach beyond it.
        if (length && startsWithStep(text.substr(end + *length), next)) {
            return end;
        }
    }
    return std::nullopt;
}

// The length of "\t\t -- Score:  N\n" at the start of `text`, if it is there.
std::optional<std::size_t> scoreLineLength(std::string_view text) {
    if (!text.starts_with(kScoreHead)) {
        return std::nullopt;
    }
    std::size_t at = kScoreHead.size();
    if (at < text.size() && text[at] == '-') {
        ++at;
    }
    const std::size_t digits = at;
    // Takes up to 11 digits, more than an int32 can have, as only the shape matters here. A score
    // of 2147483648 still closes the record, and int32 then reports it as out of range.
    while (at < text.size() && at - digits <= 10 && text[at] >= '0' && text[at] <= '9') {
        ++at;
    }
    if (at == digits || at >= text.size() || text[at] != '\n') {
        return std::nullopt;
    }
    return at + 1;
}

std::optional<std::size_t> lineEndLength(std::string_view text) {
    return text.starts_with("\n") ? std::optional<std::size_t>(1) : std::nullopt;
}

// Checks the first byte without consuming it, since "<" belongs to the record. recordEnd relies on
// this check having been made.
void beginRecord(Reader& reader, const char* line, PairSide& side) {
    if (!reader.startsWith("<")) {
        reader.fail(std::string("a ") + line + " record must begin with \"<\", found " +
                    reader.found());
    }
    side.recordLine = reader.line();
}

// The text must be the one the reader runs over, because positions from recordEnd and reader.pos()
// are used interchangeably.
void readFoundRecord(Reader& reader, std::string_view text, const Place& place, PairSide& side) {
    beginRecord(reader, "FOUND", side);
    const std::size_t start = reader.pos();
    const std::optional<std::size_t> end =
        recordEnd(text, start, kScoreHead.front(), scoreLineLength,
                  headAfter(place.current, place.level, place.side));
    if (!end) {
        reader.fail("the FOUND record is not followed by its score line and the next step within " +
                    std::to_string(kKernelLogReadLength) + " bytes");
    }
    side.record = LogRecord(text.substr(start, *end - start));
    // Skips the record and the score head in one step, then reads the number through int32, which
    // applies the range and spelling rules scoreLineLength leaves out.
    reader.advanceTo(*end + kScoreHead.size());
    side.claimedScore = reader.int32("a score");
    reader.expect("\n");
}

void readLeakedRecord(Reader& reader, std::string_view text, const Place& place, PairSide& side) {
    reader.expect(kLeakedHead);
    beginRecord(reader, "Found", side);
    const std::size_t start = reader.pos();
    const StepHead next = headAfter(place.current, place.level, place.side);
    // A leaked record has no score line, so a line feed alone closes it. The next step's head is
    // what tells that line feed from one inside the record.
    const std::optional<std::size_t> end = recordEnd(text, start, '\n', lineEndLength, next);
    if (!end) {
        reader.fail("the Found record is not followed by " + quoted(next.text.substr(0, 40)) +
                    " within " + std::to_string(kKernelLogReadLength) + " bytes");
    }
    side.found = true;
    side.record = LogRecord(text.substr(start, *end - start));
    reader.advanceTo(*end + 1);
}

void readHeader(Reader& reader, Transcript& transcript) {
    reader.expect(kKbuildHead);
    const std::string_view rest = reader.rest();
    // The command output may hold line feeds; the ksum line is the first line
    // that begins with its head, and the level tests begin after it.
    const std::string ksumLine = "\n" + std::string(kKsumHead);
    // The line feed in front of the head makes the match start a line, so the same words in the
    // middle of the command output are passed over.
    const std::size_t ksum = rest.find(ksumLine);
    if (ksum == std::string_view::npos) {
        reader.fail("no line beginning with " + quoted(kKsumHead) + " follows the kbuild line");
    }
    transcript.kbuild = std::string(rest.substr(0, ksum));
    // Steps over the line feed found by the search, which is kept out of kbuild. The ksum text
    // below is cut in the same way, leaving the cursor at the level header.
    reader.advanceTo(reader.pos() + ksum + 1);
    reader.expect(kKsumHead);
    const std::string_view afterKsum = reader.rest();
    const std::size_t levels = afterKsum.find("\n" + std::string(kLevelHeader));
    if (levels == std::string_view::npos) {
        reader.fail("the level tests do not follow the ksum line");
    }
    transcript.ksum = std::string(afterKsum.substr(0, levels));
    reader.advanceTo(reader.pos() + levels + 1);
    // Set last, so it stays false when the header breaks off, even if kbuild has already been
    // stored.
    transcript.headerRead = true;
}

// A level call on the library side, then in a harness-side child, each with
// its outcome line.
void readBothSides(Reader& reader, std::string_view heading, LevelCheck& check) {
    for (const Side side : kSides) {
        reader.expect(heading);
        reader.expect(levelChannelLine(channelOf(side)));
        // Only the harness side makes its call in a child, so only there does a wait status line
        // stand before the outcome.
        if (side == kHarness) {
            check.harnessWaitStatus = reader.numberLine(kChildFinishedHead, "a wait status");
        }
        check.returned[side] = reader.numberLine(kLevelOutcomeHead, "a returned value");
    }
}

LevelCheck readSetCase(Reader& reader, const SetLevelCase& setCase) {
    LevelCheck check;
    check.level = setCase.level;
    check.asSuperuser = setCase.asSuperuser;
    check.expected = setCase.expected;
    check.line = reader.line();
    reader.expect(setCaseHead(setCase.level));
    reader.expect(setCaseIdentity(setCase.asSuperuser));
    readBothSides(reader, kInvokeSetLevel, check);
    return check;
}

void readSetCaseRepeats(Reader& reader, const SetLevelCase& setCase,
                        std::vector<LevelCheck>& checks) {
    for (int i = 0; i < kSetCaseRepeats; ++i) {
        // A check is added only after it was read whole. A break in the middle of a case leaves
        // the list with the complete checks before it.
        checks.push_back(readSetCase(reader, setCase));
    }
}

void readGetSetLevel(Reader& reader, std::int32_t level, std::vector<LevelCheck>& checks) {
    reader.expect(kLevelHeader);
    readSetCaseRepeats(reader, getSetCase(level), checks);
    LevelCheck get;
    get.isGet = true;
    get.level = level;
    // The set cases just before asked for this level, so the get is expected to answer with it.
    get.expected = level;
    get.line = reader.line();
    readBothSides(reader, kInvokeGetLevel, get);
    checks.push_back(get);
}

void readLevelTests(Reader& reader, std::vector<LevelCheck>& checks) {
    reader.expect(kLevelHeader);
    for (const SetLevelCase& setCase : kRefusedSetCases) {
        readSetCaseRepeats(reader, setCase, checks);
    }
    // Reads a level header of its own, so the refused cases and this last group each stand under
    // one.
    readGetSetLevel(reader, kLevelTestsFinalLevel, checks);
}

std::int32_t readInvoke(Reader& reader, Side side, std::int32_t level) {
    reader.expect(invokeHead(side, level));
    return reader.numberLine(kChildFinishedHead, "a wait status");
}

void readDeliveredSide(Reader& reader, std::string_view text, const Place& place, PairSide& side) {
    reader.expect(kLogMessageHead);
    if (!isMessageAt(reader.rest())) {
        reader.fail("expected a message of " + std::to_string(kMessageLetters) +
                    " lower-case letters, found " + reader.found());
    }
    // The stored message includes its line feed, hence the + 1 here and in the advance that
    // follows.
    side.message = std::string(reader.rest().substr(0, kMessageLetters + 1));
    reader.advanceTo(reader.pos() + kMessageLetters + 1);
    side.waitStatus = readInvoke(reader, place.side, place.level);
    side.returned = reader.numberLine(kLogOutcomeHead, "a returned value");
    // Each trial ends in either a record or the failed text, and a record ends the search. Found
    // on the first trial gives trials 1; trials equal to kTrials can mean either result, so found
    // must be read with it.
    for (int trial = 0; trial < kTrials; ++trial) {
        reader.expect(trialHead(trial));
        reader.expect(kChecking);
        if (reader.startsWith(kFoundHead)) {
            reader.expect(kFoundHead);
            readFoundRecord(reader, text, place, side);
            side.found = true;
            side.trials = trial + 1;
            return;
        }
        reader.expect(kTrialFailed);
    }
    side.trials = kTrials;
    reader.expect(kNotFound);
}

void readSuppressedSide(Reader& reader, std::string_view text, const Place& place, PairSide& side) {
    // There is one look and no trials. The message, returned and trials fields keep their
    // defaults, because the transcript has no lines for them here.
    side.waitStatus = readInvoke(reader, place.side, place.level);
    reader.expect(kChecking);
    if (reader.startsWith(kLeakedHead)) {
        readLeakedRecord(reader, text, place, side);
    } else {
        reader.expect(kNotFound);
    }
}

void readPass(Reader& reader, std::string_view text, std::int32_t current, Pass& pass) {
    pass.current = current;
    readGetSetLevel(reader, current, pass.checks);
    for (std::int32_t level = kLowestLevel; level <= kHighestLevel; ++level) {
        // The pair is added before it is read, so a break leaves a partly filled last pair. The
        // reference stays valid as nothing else is added to pairs during this round.
        Pair& pair = pass.pairs.emplace_back();
        pair.level = level;
        pair.delivered = isDelivered(current, level);
        pair.line = reader.line();
        if (!pair.delivered) {
            reader.expect(kSuppressedPair);
        }
        for (const Side side : kSides) {
            const Place place{current, level, side};
            if (pair.delivered) {
                readDeliveredSide(reader, text, place, pair.sides[side]);
            } else {
                readSuppressedSide(reader, text, place, pair.sides[side]);
            }
        }
    }
}

Tally readTally(Reader& reader, Side side) {
    reader.expect(kTallyHeads[static_cast<std::size_t>(side)]);
    Tally tally;
    tally.sum = reader.int32("a tally sum");
    reader.expect(kTallySeparator);
    // The lower limit of 0 makes the conversion to unsigned exact. The sum above may be negative,
    // the count may not.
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
    // Finds the line feed that ends the line before the last. The search starts at size - 2 to
    // pass over the final one: in "A\nB\nC\n" it gives 3, the next search gives 1, and reading
    // starts at 2 with "B".
    const std::size_t harStart = text.rfind('\n', text.size() - 2);
    if (harStart == std::string_view::npos) {
        return;
    }
    // With harStart at 0, harStart - 1 would wrap and search the whole text, so that case is taken
    // as having no earlier line feed.
    const std::size_t libStart =
        harStart == 0 ? std::string_view::npos : text.rfind('\n', harStart - 1);
    const std::size_t from = libStart == std::string_view::npos ? 0 : libStart + 1;
    try {
        Reader reader(text.substr(from));
        const Tally library = readTally(reader, kLibrary);
        const Tally harness = readTally(reader, kHarness);
        // The claim is stored only when both lines are tallies in library, harness order and
        // nothing follows. Otherwise the error is dropped and claimed stays empty.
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
        for (std::int32_t current = kLowestLevel; current <= kHighestLevel; ++current) {
            // The pass is read in place inside the transcript, so what was read of it remains when
            // a later step throws.
            readPass(reader, text, current, transcript.passes.emplace_back());
        }
        transcript.tallyLine = reader.line();
        const Tally library = readTally(reader, kLibrary);
        const Tally harness = readTally(reader, kHarness);
        transcript.claimed = {library, harness};
        if (!reader.atEnd()) {
            reader.fail("text follows the " + std::string(tallyName(kHarness)) +
                        " line: " + reader.found());
        }
    } catch (const StructureError& error) {
        transcript.structureError = error.problem;
        // Tallies may already be stored when text follows them. They are cleared so that, for a
        // broken text, the claim comes from its last two lines or not at all.
        transcript.claimed = {};
        readTrailingTallies(text, transcript);
    }
    return transcript;
}

} // namespace proclog
