// libFuzzer target over the transcript reader, the checker and its reports.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    proclog::checkFuzzInput(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
