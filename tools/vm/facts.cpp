#include "vm/facts.h"

#include <map>
#include <utility>

namespace proclog {

namespace {

// A question may be asked more than once (a record read in two lines): the
// nth answer to a question meets the reference's nth.
using Answers = std::vector<std::pair<std::string, std::string>>;

Answers answersOf(const std::vector<std::string>& facts) {
    Answers answers;
    std::map<std::string, int> asked;
    for (const std::string& fact : facts) {
        const std::size_t colon = fact.find(": ");
        std::string question = colon == std::string::npos ? fact : fact.substr(0, colon);
        const std::string answer = colon == std::string::npos ? "" : fact.substr(colon + 2);
        if (const int before = asked[question]++; before > 0) {
            question += " (" + std::to_string(before + 1) + ")";
        }
        answers.emplace_back(question, answer);
    }
    return answers;
}

} // namespace

std::vector<FactDifference> differingFacts(const std::vector<std::string>& yours,
                                           const std::vector<std::string>& reference) {
    const Answers mine = answersOf(yours);
    const Answers theirs = answersOf(reference);
    std::map<std::string, std::string> mineByQuestion(mine.begin(), mine.end());
    std::map<std::string, std::string> theirsByQuestion(theirs.begin(), theirs.end());
    std::vector<FactDifference> differences;
    for (const auto& [question, answer] : theirs) {
        const auto found = mineByQuestion.find(question);
        if (found == mineByQuestion.end()) {
            differences.push_back({question, "", answer});
        } else if (found->second != answer) {
            differences.push_back({question, found->second, answer});
        }
    }
    for (const auto& [question, answer] : mine) {
        if (theirsByQuestion.count(question) == 0) {
            differences.push_back({question, answer, ""});
        }
    }
    return differences;
}

std::string factSentence(const FactDifference& difference) {
    if (difference.yours.empty()) {
        return difference.question + ": your kernel gave no answer; the reference answers " +
               difference.reference;
    }
    if (difference.reference.empty()) {
        return difference.question + ": your kernel answers " + difference.yours +
               "; the reference has no such answer";
    }
    return difference.question + ": your kernel answers " + difference.yours +
           "; the reference answers " + difference.reference;
}

} // namespace proclog
