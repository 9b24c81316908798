#pragma once

#include <string>

namespace proclog {

// kMessageLetters lower-case letters from rand(), then "\n".
std::string randomMessage();

} // namespace proclog
