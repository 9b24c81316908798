// libFuzzer target over the class folder reader and the comparisons across
// a class.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    proclog::checkClassFuzzInput(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
