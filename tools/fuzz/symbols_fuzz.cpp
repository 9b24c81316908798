// libFuzzer target over the System.map reader and the naming of a crash's
// code addresses. The input is a map and console lines split at the first
// NUL byte (a map alone, named against its own lines, without).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "vm/console.h"
#include "vm/kernel_symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace proclog;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view map = input.substr(0, split);
    const std::string_view console =
        split == std::string_view::npos ? map : input.substr(split + 1);

    const KernelSymbols symbols = readSystemMap(std::string(map));
    for (std::size_t i = 1; i < symbols.symbols.size(); ++i) {
        fuzzRequire(symbols.symbols[i - 1].address < symbols.symbols[i].address);
    }
    for (const KernelSymbols::Symbol& symbol : symbols.symbols) {
        fuzzRequire(symbol.nameAt + symbol.nameSize <= symbols.mapText.size());
        const std::optional<SymbolPlace> place = symbolAt(symbols, symbol.address);
        fuzzRequire(!place || (place->offset == 0 && place->size > 0));
    }
    for (const std::string& line : linesOf(cleanConsoleText(console))) {
        const std::string named = withSymbolNames(line, symbols);
        // What a console line shows stays clean, however the map names things.
        fuzzRequire(cleanConsoleText(named) == named);
        fuzzRequire(named.size() <= line.size() + 8 * 560);
    }
    return 0;
}
