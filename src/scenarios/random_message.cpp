#include "scenarios/random_message.h"

#include <cstdlib>

namespace proclog {

std::string randomMessage() {
    constexpr int kLetters = 20;
    std::string message;
    message.reserve(kLetters + 1);
    for (int i = 0; i < kLetters; ++i) {
        message.push_back(static_cast<char>('a' + std::rand() % 26));
    }
    message.push_back('\n');
    return message;
}

} // namespace proclog
