// Naming the code addresses in a crash. A kernel built without kallsyms
// prints a code address as "0x" and 16 hex digits; the System.map its build
// wrote gives back what a kernel with kallsyms would have printed,
// "name+0xoffset/0xsize". The map comes out of the student's own build, so
// it is read as hostile input: bounded, line by line, malformed lines
// skipped, in any order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/console.h"

namespace proclog {

// The largest System.map read; this kernel's own is about half a MiB.
inline constexpr std::size_t kMaxSystemMapBytes = 64u << 20;

// The symbols kallsyms would have kept: those in the kernel's text or init
// text, one per address (the one kallsyms names where several share it),
// sorted by address. The names stay in the map's text, so that a map of
// millions of lines costs little more than its size.
struct KernelSymbols {
    struct Range {
        std::uint64_t start = 0; // the first byte
        std::uint64_t end = 0;   // past the last byte
    };
    struct Symbol {
        std::uint64_t address = 0;
        std::uint32_t nameAt = 0;
        std::uint32_t nameSize = 0;
    };
    std::string mapText;
    std::optional<Range> text;     // _stext to _etext
    std::optional<Range> initText; // _sinittext to _einittext
    std::vector<Symbol> symbols;

    std::string_view nameOf(const Symbol& symbol) const {
        return std::string_view(mapText).substr(symbol.nameAt, symbol.nameSize);
    }
};

// A map in the `nm -n` form ("ADDRESS TYPE NAME" a line), of at most
// kMaxSystemMapBytes. Without both ends of a range that range is absent,
// and its addresses stay unnamed.
KernelSymbols readSystemMap(std::string mapText);

struct SymbolPlace {
    std::string name; // as the map spells it; cleaned where it is shown
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The symbol holding `address`, as kallsyms finds it; none outside the
// text ranges.
std::optional<SymbolPlace> symbolAt(const KernelSymbols& symbols, std::uint64_t address);

// `line` with each raw code address in it named ("name+0x31/0x139"), as
// the kernel would have printed it: a return address of a stack trace
// ("? 0x...", "[<0>] 0x...") names its call, the byte before it. An address
// outside the text stays as it is.
std::string withSymbolNames(std::string_view line, const KernelSymbols& symbols);

// A run folder's System.map: absent (nothing to do), read, or present and
// not usable, with the note that says why.
struct SystemMap {
    std::optional<KernelSymbols> symbols;
    std::string note;
};

SystemMap loadSystemMap(const std::filesystem::path& file);

// The crash text and the watchdog's stack lines of a console, named, and
// the watchdog's "wchan ADDRESS" by the function's name alone, as
// /proc/PID/wchan gives it with kallsyms.
void nameCodeAddresses(Console& console, const KernelSymbols& symbols);

} // namespace proclog
