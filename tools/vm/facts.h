// What the kernel probe found on a kernel under test, set against the
// reference's answers: "what: answer" lines, compared question by question.
#pragma once

#include <string>
#include <vector>

namespace proclog {

struct FactDifference {
    std::string question;
    std::string yours;     // empty when your kernel gave no answer
    std::string reference; // empty when the reference gives none
};

std::vector<FactDifference> differingFacts(const std::vector<std::string>& yours,
                                           const std::vector<std::string>& reference);

// One sentence about the kernel under test.
std::string factSentence(const FactDifference& difference);

} // namespace proclog
