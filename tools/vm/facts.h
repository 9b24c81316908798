// What the kernel probe found on a kernel under test, set against the
// reference's answers: "what: answer" lines, compared question by question
// in the probe's order. The set and get answers are compared as the
// harness sees them, decoded by the student's own connector in the guest,
// since their raw encoding is the student's choice; the raw word comes
// second.
#pragma once

#include <string>
#include <vector>

namespace proclog {

struct FactDifference {
    std::string question;
    std::string yours;       // empty when your kernel gave no answer
    std::string reference;   // empty when the reference gives none
    std::string sentence;    // about your kernel, in the contract's terms, with its context
    std::string followsFrom; // the earlier difference this one follows from, if any
};

// `decoded` holds the guest's "QUESTION: DECODED RAW ERRNO" lines; a set or
// get answer without a decoded line that agrees with its raw word is
// compared raw, and says so.
std::vector<FactDifference> differingFacts(const std::vector<std::string>& yours,
                                           const std::vector<std::string>& reference,
                                           const std::vector<std::string>& decoded = {});

// The sentence, marked when it follows from an earlier difference.
std::string factSentence(const FactDifference& difference);

// The level the reference's connector gives a raw set or get word (the
// contract's bases), -1 for anything else.
int contractLevel(const std::string& question, long raw);

} // namespace proclog
