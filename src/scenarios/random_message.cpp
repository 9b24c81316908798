/*
 * Builds a message by drawing each letter from std::rand(), so the same seed and call order give
 * the same text.
 */
#include "scenarios/random_message.h"

#include <cstdlib>

#include "common/plan.h"

namespace proclog {

std::string randomMessage() {
    std::string message;
    message.reserve(kMessageLetters + 1);
    for (std::size_t i = 0; i < kMessageLetters; ++i) {
        message.push_back(static_cast<char>(kFirstMessageLetter + std::rand() % kMessageAlphabet));
    }
    message.push_back('\n');
    return message;
}

} // namespace proclog
