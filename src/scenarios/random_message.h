#pragma once

#include <string>

namespace proclog {

// 20 lower-case letters from rand(), then "\n".
std::string randomMessage();

} // namespace proclog
