/*
 * Compares two lists of "question: answer" lines and words each difference for a reader.
 * differingFacts walks the reference's questions in their order, then those that only the tested
 * kernel answered; set and get answers are compared by decoded level, the others as text. One
 * Narrator goes along and remembers the level last shown and what earlier differences began, so
 * its calls must follow the probe's order for a consequence to be tied to its cause. factSentence
 * finally adds that cause to the sentence.
 */
#include "vm/facts.h"

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "contract/proclog_contract.h"

namespace proclog {

namespace {

// A question may be asked more than once (a record read in two lines): the
// nth answer to a question meets the reference's nth.
using Answers = std::vector<std::pair<std::string, std::string>>;

std::pair<std::string, std::string> splitFact(const std::string& fact) {
    // Only the first ": " splits, so an answer may contain more of them. A line without one
    // becomes a question with an empty answer, which later reads as no answer.
    const std::size_t colon = fact.find(": ");
    if (colon == std::string::npos) {
        return {fact, ""};
    }
    return {fact.substr(0, colon), fact.substr(colon + 2)};
}

Answers answersOf(const std::vector<std::string>& facts) {
    Answers answers;
    std::map<std::string, int> asked;
    for (const std::string& fact : facts) {
        auto [question, answer] = splitFact(fact);
        // The count before this one decides the suffix: the first "size" keeps its name, the
        // second becomes "size (2)". The key is the plain question, so a third becomes "size (3)".
        // Both lists are numbered alike, which lets repeats be looked up by name.
        if (const int before = asked[question]++; before > 0) {
            question += " (" + std::to_string(before + 1) + ")";
        }
        answers.emplace_back(question, answer);
    }
    return answers;
}

bool isLevelCall(const std::string& question) {
    return question.starts_with("set ") || question.starts_with("get ");
}

// A set or get answer as the harness sees it.
struct LevelAnswer {
    // -1 stands for a refusal or for a word that gives no level.
    int decoded = -1;
    long raw = 0;
    std::string error; // "0", "EINVAL", ...
    // False when the level was worked out here from the raw word; levelSentence then says so.
    bool fromConnector = false;
};

std::optional<std::pair<long, std::string>> rawOf(const std::string& answer) {
    std::istringstream words(answer);
    long raw = 0;
    std::string error;
    // Both words must be there, the first a number. Further words are ignored here, so
    // callAnswerOf looks for them itself.
    if (!(words >> raw >> error)) {
        return std::nullopt;
    }
    return std::make_pair(raw, error);
}

// The decoded answers by question, kept only where the raw word agrees with
// the probe's own: the decode step ran student code and proves nothing else.
std::map<std::string, LevelAnswer> decodedAnswers(const std::vector<std::string>& decoded,
                                                  const std::map<std::string, std::string>& raw) {
    std::map<std::string, LevelAnswer> answers;
    // Numbering the decoded lines as the probe's are numbered makes the second decoding of a
    // question meet its second raw answer.
    for (const auto& [question, text] : answersOf(decoded)) {
        std::istringstream words(text);
        LevelAnswer answer;
        if (!(words >> answer.decoded >> answer.raw >> answer.error)) {
            continue;
        }
        const auto probe = raw.find(question);
        const auto probeRaw = probe == raw.end() ? std::nullopt : rawOf(probe->second);
        // Both the word and the errno must match the probe's. A line that disagrees is dropped,
        // and differingFacts then reads the raw word by the contract's bases.
        if (probeRaw && probeRaw->first == answer.raw && probeRaw->second == answer.error) {
            answer.fromConnector = true;
            answers[question] = answer;
        }
    }
    return answers;
}

std::optional<LevelAnswer> referenceAnswer(const std::string& question, const std::string& text) {
    const auto raw = rawOf(text);
    if (!raw) {
        return std::nullopt;
    }
    // The reference's word is decoded with the contract's bases and marked as from a connector, as
    // no note about raw reading applies to it.
    return LevelAnswer{contractLevel(question, raw->first), raw->first, raw->second, true};
}

bool sameForTheHarness(const LevelAnswer& yours, const LevelAnswer& reference) {
    // The decoded level decides first, so two encodings of one level are equal however much their
    // raw words differ.
    if (yours.decoded != reference.decoded) {
        return false;
    }
    // A refusal's errno is the kernel's to give; a refusal the connector
    // decodes from another word is as good.
    return !(yours.raw == -1 && reference.raw == -1) || yours.error == reference.error;
}

std::string rawWords(const LevelAnswer& answer) {
    // The errno is worth showing only beside a raw -1; any other raw word is shown as it came.
    return answer.raw == -1 ? "raw -1, errno " + answer.error
                            : "raw word " + std::to_string(answer.raw);
}

std::string refusalOrLevel(const LevelAnswer& answer, bool set) {
    // A set decoded as 5 from raw word 105 reads "set level 5 (raw word 105)"; one refused with
    // raw -1 reads "refused it (-1; raw -1, errno EINVAL)".
    if (answer.decoded == -1) {
        return std::string(set ? "refused it" : "no level") + " (-1; " + rawWords(answer) + ")";
    }
    return std::string(set ? "set level " : "level ") + std::to_string(answer.decoded) + " (" +
           rawWords(answer) + ")";
}

std::string levelSentence(const std::string& question, const LevelAnswer& yours,
                          const LevelAnswer& reference) {
    const bool set = question.starts_with("set ");
    const std::string decodedBy =
        yours.fromConnector ? "" : " (raw, not decoded by your connector)";
    if (set) {
        // This function is called only for answers that differ. Two refusals differ only when both
        // raw words are -1 and the errnos are unlike, so "(raw -1)" holds here.
        if (yours.decoded == -1 && reference.decoded == -1) {
            return question + ": your kernel refused it with " + yours.error + " (raw -1)" +
                   "; the reference refuses it with " + reference.error;
        }
        return question + ": your kernel " + refusalOrLevel(yours, true) + decodedBy +
               "; the reference " + refusalOrLevel(reference, true);
    }
    // Only gets come this far, and "get " is four characters long. A question "get after X" thus
    // turns into "after X, your kernel kept ...", which tells of a state rather than of a call.
    std::string context = question.substr(4);
    if (context.starts_with("after ")) {
        return context + ", your kernel kept " + refusalOrLevel(yours, false) + decodedBy +
               "; the reference keeps " + refusalOrLevel(reference, false);
    }
    return question + ": your kernel answers " + refusalOrLevel(yours, false) + decodedBy +
           "; the reference " + refusalOrLevel(reference, false);
}

// The level at which a step logs the messages its answer is about; -1 for
// steps about no message.
int loggedLevel(const std::string& question) {
    static const std::vector<std::pair<std::string, int>> kSteps = {
        {"record at dropped level ", 7},      {"record of 4095 bytes", 6},
        {"read-clear 2048 of 40 records", 6}, {"read-clear after the overflow", 6},
        {"read-clear 16 of one record", 6},   {"read-clear after it", 6},
    };
    // Matching by prefix lets a step numbered as a repeat, such as one ending in " (2)", still
    // find its level.
    for (const auto& [prefix, level] : kSteps) {
        if (question.starts_with(prefix)) {
            return level;
        }
    }
    // Not "size-unread as uid 1000", which is about the caller, not a message.
    if (question == "size-unread") {
        return 6;
    }
    if (question.starts_with("record of ")) {
        // The last " at " is taken because the recorded text may contain one itself. The size test
        // makes sure a character follows it before that character is read as a digit from 0 to 7.
        const std::size_t at = question.rfind(" at ");
        if (at != std::string::npos && at + 5 <= question.size() && question[at + 4] >= '0' &&
            question[at + 4] <= '7') {
            return question[at + 4] - '0';
        }
    }
    return -1;
}

// A call's "RESULT ERRNO" with its second number named; other answers as
// the probe printed them.
std::string answerWords(const std::string& answer) {
    // "-1 EINVAL" becomes "-1 (errno EINVAL)"; an answer such as "12 bytes" is left alone.
    const std::optional<CallAnswer> call = callAnswerOf(answer);
    return call ? std::to_string(call->result) + " (errno " + call->error + ")" : answer;
}

std::string plainSentence(const FactDifference& difference) {
    if (difference.yours.empty()) {
        return difference.question + ": your kernel gave no answer; the reference answers " +
               answerWords(difference.reference);
    }
    if (difference.reference.empty()) {
        return difference.question + ": your kernel answers " + answerWords(difference.yours) +
               "; the reference has no such answer";
    }
    return difference.question + ": your kernel answers " + answerWords(difference.yours) +
           "; the reference answers " + answerWords(difference.reference);
}

// Walks the differences in the probe's order, knowing the level your kernel
// had at each step, to tell a suppressed message from a lost one and a
// consequence from a cause.
class Narrator {
  public:
    // The get that first showed a level your kernel kept wrongly is the
    // origin of the later ones that only show it again. Returns that origin.
    // A set your kernel took wrongly is the origin of the get that shows it.
    std::string levelAnswer(const std::string& question, const LevelAnswer& yours, bool differs) {
        // A set is never reported as a consequence, so the result is empty. A set that differs and
        // yields a level is remembered, since a later get may show that level; a set that agrees
        // leaves the memory as it was.
        if (question.starts_with("set ")) {
            if (differs && yours.decoded >= 0) {
                setOrigin_ = question;
                setLevel_ = yours.decoded;
            }
            return "";
        }
        // A get that yields no level says nothing about the current one, so the last known level
        // stays.
        if (yours.decoded < 0) {
            return "";
        }
        // Must be worked out before level_ is overwritten on the next line, or it would always be
        // true.
        const bool same = level_ && *level_ == yours.decoded;
        level_ = yours.decoded;
        if (!differs) {
            // An agreeing get ends the wrong state, so later lost messages are no longer put down
            // to it.
            levelOrigin_.clear();
            return "";
        }
        if (same && !levelOrigin_.empty()) {
            return levelOrigin_;
        }
        // The wrong level is the one a differing set put there, so that set is the cause. Say a
        // set wrongly yields 5: the next differing get that shows 5 returns that set's question,
        // and a further one returns it again through levelOrigin_.
        if (!setOrigin_.empty() && setLevel_ == yours.decoded) {
            levelOrigin_ = setOrigin_;
            return setOrigin_;
        }
        // No earlier cause fits, so this get starts the trouble itself: it is stored for later
        // steps, while the empty result marks it as a cause.
        levelOrigin_ = question;
        return "";
    }

    // Fills in the sentence, the reading and followsFrom. The checks run from the known cause to
    // the general case, and the first that fits ends the work.
    void record(FactDifference& difference) {
        const int logged = loggedLevel(difference.question);
        if (logged < 0) {
            difference.sentence = plainSentence(difference);
            return;
        }
        const std::string verb =
            difference.question.starts_with("record of \"") ? "writes " : "answers ";
        const std::string reference = difference.reference.empty()
                                          ? "the reference writes none"
                                          : "the reference " + verb + difference.reference;
        // A log level whose loss was already told is looked up first, so that later steps at the
        // same level point back to the first cause instead of repeating the story.
        if (const auto first = suppressed_.find(logged); first != suppressed_.end()) {
            difference.followsFrom = first->second;
        } else if (!levelOrigin_.empty() && level_ && logged > *level_) {
            // A higher number is a less urgent message, so one at 6 is filtered out when the level
            // is 4. As the level itself was wrong, the step that began it is the cause, and it is
            // stored for later steps at this log level.
            difference.followsFrom = levelOrigin_;
            difference.reading = FactReading::SuppressedByLevel;
            suppressed_.emplace(logged, levelOrigin_);
            difference.sentence = difference.question +
                                  ": suppressed, as your kernel's level was " +
                                  std::to_string(*level_) + "; " + reference;
            return;
        }
        // Only a hit in suppressed_ gets here, as the other branch has returned.
        if (!difference.followsFrom.empty()) {
            // Said once where it starts; here only what the step shows.
            difference.sentence =
                difference.question + ": " +
                (difference.yours.empty() ? "no record either"
                                          : "your kernel answers " + difference.yours) +
                "; " + reference;
            return;
        }
        if (difference.yours.empty() && level_) {
            // With no wrong level on record, a missing message above the kernel's level is
            // explained by the filter. One at or below it, say 3 at level 4, should have been
            // kept, so that step becomes the origin for later differences at 3.
            if (logged > *level_) {
                difference.reading = FactReading::SuppressedByLevel;
                difference.sentence = difference.question +
                                      ": suppressed, as your kernel's level was " +
                                      std::to_string(*level_) + "; " + reference;
            } else {
                difference.reading = FactReading::SuppressedAtKeptLevel;
                difference.sentence =
                    difference.question + ": suppressed although your kernel's level was " +
                    std::to_string(*level_) + " (a message at or below the current level is " +
                    "kept); " + reference;
                suppressed_.emplace(logged, difference.question);
            }
            return;
        }
        if (difference.yours.empty()) {
            // No get has shown a level yet, so nothing can be said about why the message is
            // missing.
            difference.sentence =
                difference.question + ": not found in your kernel's log; " + reference;
            return;
        }
        // The opposite case: the reference has no record, yet the kernel under test kept a message
        // its own level should have filtered out.
        if (difference.reference.empty() && level_ && logged > *level_) {
            difference.reading = FactReading::KeptAboveLevel;
            difference.sentence = difference.question + ": your kernel kept " + difference.yours +
                                  " although its level was " + std::to_string(*level_) +
                                  "; the reference suppresses it";
            return;
        }
        difference.sentence = plainSentence(difference);
    }

  private:
    // Empty until a get shows a level; the checks that compare against it need a value first.
    std::optional<int> level_;
    std::string levelOrigin_;
    // Set together with setLevel_: the question of the last differing set and the level it
    // yielded.
    std::string setOrigin_;
    int setLevel_ = -1;
    // From a message's log level to the question its loss was first put down to. emplace keeps the
    // first entry.
    std::map<int, std::string> suppressed_;
};

std::optional<int> numberAfter(const std::string& text, const std::string& word) {
    const std::size_t at = text.find(word);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The stream skips blanks and takes a sign, so "set -1" gives -1; text that does not start
    // with a number gives no value.
    std::istringstream in(text.substr(at + word.size()));
    int number = 0;
    if (!(in >> number)) {
        return std::nullopt;
    }
    return number;
}

void markNotReached(FactDifference& difference) {
    // followsFrom stays empty here; factSentence goes by this reading to add the crash as the
    // cause.
    difference.reading = FactReading::NotReached;
    difference.sentence =
        difference.question + ": " +
        (difference.yours.empty()
             ? "no answer, as your kernel crashed at this step or before it"
             : "your kernel answers " + answerWords(difference.yours) + " after it crashed") +
        "; the reference answers " + answerWords(difference.reference);
}

} // namespace

ProbeQuestion probeQuestion(const std::string& question) {
    ProbeQuestion asked;
    asked.asUser = question.find(" as uid 1000") != std::string::npos;
    if (question.starts_with("get ")) {
        asked.step = ProbeStep::Get;
    } else if (question.starts_with("set ")) {
        asked.step = ProbeStep::Set;
        asked.level = numberAfter(question, "set ");
    } else if (question.starts_with("log ")) {
        asked.step = ProbeStep::Log;
        // Reading a number from "2^32-1" would stop at the caret and give level 2, so the level is
        // left empty.
        if (!question.starts_with("log at 2^32-1")) {
            // " level " is tried first because it names the level outright; "log at 3" has none
            // and falls to the second form.
            asked.level = numberAfter(question, " level ");
            if (!asked.level) {
                asked.level = numberAfter(question, "log at ");
            }
        }
    } else if (question.starts_with("record at dropped level ")) {
        asked.step = ProbeStep::RecordAtDroppedLevel;
        asked.level = numberAfter(question, "level ");
    } else if (question.starts_with("record of")) {
        asked.step = ProbeStep::Record;
        // A negative result means the step's level is unknown, which is kept as an empty level
        // rather than as -1.
        const int logged = loggedLevel(question);
        if (logged >= 0) {
            asked.level = logged;
        }
    }
    return asked;
}

std::optional<CallAnswer> callAnswerOf(const std::string& answer) {
    const auto raw = rawOf(answer);
    // The second word must look like an errno, which keeps text such as "12 bytes" from passing
    // for a call's result.
    if (!raw || (raw->second != "0" && !raw->second.starts_with("E") && raw->second != "other")) {
        return std::nullopt;
    }
    std::istringstream rest(answer);
    std::string first;
    std::string second;
    std::string more;
    if (rest >> first >> second >> more) {
        return std::nullopt; // words, not a call's two
    }
    return CallAnswer{raw->first, raw->second};
}

int contractLevel(const std::string& question, long raw) {
    const long base =
        question.starts_with("set ") ? PROCLOG_SET_RESULT_BASE : PROCLOG_GET_RESULT_BASE;
    // With a word of base + 5 the level is 5; a difference outside the contract's range is no
    // level. A question that is not a set is read with the get base.
    const long level = raw - base;
    return level >= PROCLOG_LEVEL_MIN && level <= PROCLOG_LEVEL_MAX ? static_cast<int>(level) : -1;
}

std::vector<FactDifference> differingFacts(const std::vector<std::string>& yours,
                                           const std::vector<std::string>& reference,
                                           const std::vector<std::string>& decoded,
                                           std::optional<std::size_t> stoppedAfter) {
    const Answers mine = answersOf(yours);
    // The steps answered before a crash; the others follow from it.
    std::set<std::string> beforeCrash;
    // Testing stoppedAfter first keeps it from being read when absent; the bound on mine.size()
    // covers a count larger than the list.
    for (std::size_t i = 0; stoppedAfter && i < mine.size() && i < *stoppedAfter; ++i) {
        beforeCrash.insert(mine[i].first);
    }
    const auto afterCrash = [&](const std::string& question) {
        // Without a crash this is false for all questions; with one, it is true for a question not
        // among the first stoppedAfter answers.
        return stoppedAfter && beforeCrash.count(question) == 0;
    };
    const Answers theirs = answersOf(reference);
    // The maps serve lookups only. They sort by question, so the walks below go over the vectors,
    // which keep the probe's order.
    std::map<std::string, std::string> mineByQuestion(mine.begin(), mine.end());
    std::map<std::string, std::string> theirsByQuestion(theirs.begin(), theirs.end());
    const std::map<std::string, LevelAnswer> decodedByQuestion =
        decodedAnswers(decoded, mineByQuestion);
    std::vector<FactDifference> differences;
    Narrator narrator;
    for (const auto& [question, answer] : theirs) {
        const auto found = mineByQuestion.find(question);
        FactDifference difference;
        difference.question = question;
        difference.yours = found == mineByQuestion.end() ? "" : found->second;
        difference.reference = answer;
        difference.asked = probeQuestion(question);
        difference.yourCall = callAnswerOf(difference.yours);
        if (afterCrash(question)) {
            // An equal answer is dropped even after the crash. The narrator is not told of these
            // steps, so they cannot change the level it remembers.
            if (found == mineByQuestion.end() || found->second != answer) {
                markNotReached(difference);
                differences.push_back(std::move(difference));
            }
            continue;
        }
        // Stands before the plain text comparison because equal raw words can still be decoded
        // differently by the connector, and unlike words can mean the same level.
        if (isLevelCall(question) && found != mineByQuestion.end()) {
            const auto referenceLevel = referenceAnswer(question, answer);
            std::optional<LevelAnswer> yoursLevel;
            if (const auto d = decodedByQuestion.find(question); d != decodedByQuestion.end()) {
                yoursLevel = d->second;
            } else if (const auto raw = rawOf(found->second)) {
                // No trustworthy decoding exists, so the contract's bases are applied to the raw
                // word and false records that the connector had no part in it.
                yoursLevel = LevelAnswer{contractLevel(question, raw->first), raw->first,
                                         raw->second, false};
            }
            // If either side cannot be read as a number and an errno, the answers are compared as
            // plain text below.
            if (referenceLevel && yoursLevel) {
                const bool differs = !sameForTheHarness(*yoursLevel, *referenceLevel);
                // The narrator hears of agreeing answers too: it needs the level they show to
                // judge the messages that follow.
                difference.followsFrom = narrator.levelAnswer(question, *yoursLevel, differs);
                if (differs) {
                    difference.sentence = levelSentence(question, *yoursLevel, *referenceLevel);
                    differences.push_back(std::move(difference));
                }
                continue;
            }
        }
        if (found != mineByQuestion.end() && found->second == answer) {
            continue;
        }
        // Must run before the move on the next line, as it reads the question and answers and
        // writes the sentence into the same object.
        narrator.record(difference);
        differences.push_back(std::move(difference));
    }
    // Questions the reference lacks come last, so the narrator judges them by the state it reached
    // at the end of the walk above.
    for (const auto& [question, answer] : mine) {
        if (theirsByQuestion.count(question) == 0) {
            FactDifference difference;
            difference.question = question;
            difference.yours = answer;
            difference.asked = probeQuestion(question);
            difference.yourCall = callAnswerOf(answer);
            narrator.record(difference);
            differences.push_back(std::move(difference));
        }
    }
    return differences;
}

std::string factSentence(const FactDifference& difference) {
    std::string sentence =
        difference.sentence.empty() ? plainSentence(difference) : difference.sentence;
    // Tested before followsFrom, which is empty for these steps and would let the sentence go out
    // without its cause.
    if (difference.reading == FactReading::NotReached) {
        return sentence + " [follows from the crash above]";
    }
    if (difference.followsFrom.empty()) {
        return sentence;
    }
    return sentence + " [follows from \"" + difference.followsFrom + "\" above]";
}

} // namespace proclog
