// What the kernel probe found on a kernel under test, set against the
// reference's answers: "what: answer" lines, compared question by question
// in the probe's order. The set and get answers are compared as the
// harness sees them, decoded by the student's own connector in the guest,
// since their raw encoding is the student's choice; the raw word comes
// second.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace proclog {

// What a probe step asks, read once from the probe's question: the causes
// use these, not the question's words.
enum class ProbeStep {
    Get,
    Set,
    Log,
    Record,               // the record a message at a kept level leaves
    RecordAtDroppedLevel, // a message above the current level
    Other,                // reads, clears and the long-text steps
};

struct ProbeQuestion {
    ProbeStep step = ProbeStep::Other;
    std::optional<int> level; // the level the step sets or logs at
    bool asUser = false;      // asked as uid 1000, not the superuser
};

ProbeQuestion probeQuestion(const std::string& question);

// A call's answer as the probe prints it: "RESULT ERRNO" (the errno's name,
// "0" when the call did not fail).
struct CallAnswer {
    long result = 0;
    std::string error;
    bool refused() const { return result == -1; }
};

std::optional<CallAnswer> callAnswerOf(const std::string& answer);

// How a difference reads, found as the narrator walks the steps.
enum class FactReading {
    Differs,
    SuppressedAtKeptLevel, // no record of a message at or below the level your kernel had
    SuppressedByLevel,     // a message above the level your kernel had
    KeptAboveLevel,        // a record of a message above your kernel's level
    NotReached,            // the probe stopped before this step: a crash came first
};

struct FactDifference {
    std::string question;
    std::string yours;       // empty when your kernel gave no answer
    std::string reference;   // empty when the reference gives none
    std::string sentence;    // about your kernel, in the contract's terms, with its context
    std::string followsFrom; // the earlier difference this one follows from, if any
    ProbeQuestion asked;
    std::optional<CallAnswer> yourCall; // for a step that is one call
    FactReading reading = FactReading::Differs;
};

// `decoded` holds the guest's "QUESTION: DECODED RAW ERRNO" lines; a set or
// get answer without a decoded line that agrees with its raw word is
// compared raw, and says so.
// `stoppedAfter`, when given, is the number of your facts the probe printed
// before a crash stopped it: the steps it never reached follow from the
// crash.
std::vector<FactDifference> differingFacts(const std::vector<std::string>& yours,
                                           const std::vector<std::string>& reference,
                                           const std::vector<std::string>& decoded = {},
                                           std::optional<std::size_t> stoppedAfter = {});

// The sentence, marked when it follows from an earlier difference.
std::string factSentence(const FactDifference& difference);

// The level the reference's connector gives a raw set or get word (the
// contract's bases), -1 for anything else.
int contractLevel(const std::string& question, long raw);

} // namespace proclog
