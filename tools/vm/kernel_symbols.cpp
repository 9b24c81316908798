/*
 * Builds a sorted table of code symbols from a System.map and uses it to replace raw addresses in
 * console lines with names. loadSystemMap reads the file under a size limit and passes the text to
 * readSystemMap, which collects entries, drops those outside the two text ranges and keeps one per
 * address. symbolAt answers lookups by binary search, and nameCodeAddresses edits a console in
 * place through it. Table entries find their names by offset into the stored map text, so the
 * table and that text must stay together.
 */
#include "vm/kernel_symbols.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "base/bounded_file.h"

namespace proclog {

namespace {

// kallsyms refuses a name this long or longer, so no kernel prints one.
constexpr std::size_t kMaxNameSize = 511;
// A kernel line holds one or two code addresses; a line of thousands,
// each named at up to 500 bytes, would only blow the text up.
constexpr std::size_t kMaxNamedPerLine = 8;
// Sixteen hex digits hold any 64-bit value, so this serves as the longest input hexNumber takes,
// the buffer size in hex() and the exact width a printed address must have.
constexpr std::size_t kRawAddressDigits = 16;

// A map line read, with what decides which of several symbols at one
// address kallsyms names.
struct Entry {
    std::uint64_t address = 0;
    // An offset into the map text; 32 bits are enough because readSystemMap turns away text over
    // kMaxSystemMapBytes.
    std::uint32_t nameAt = 0;
    std::uint32_t nameSize = 0;
    std::uint32_t order = 0; // the line's place in the map
    bool weak = false;
    bool placedByLinker = false;
    std::uint16_t underscores = 0;
};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Counting '\r' as blank keeps a carriage return at the end of a map line from becoming part of
// the symbol's name.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The length limit rules out overflow and the digit check rules out signs and prefixes, so "0x10"
// gives nothing while "10" gives 16.
std::optional<std::uint64_t> hexNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > kRawAddressDigits ||
        !std::all_of(digits.begin(), digits.end(), isHexDigit)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// The linker script's own markers ("__start_x", "__stop_x", "__end_x",
// "__x_start", "__x_end") share their address with a real function; the
// function's name is the one worth showing. kallsyms guesses them by name.
bool placedByLinker(std::string_view name) {
    if (name.size() < 8 || !name.starts_with("__")) {
        return false;
    }
    const std::string_view rest = name.substr(2);
    return rest.starts_with("start_") || rest.starts_with("stop_") || rest.starts_with("end_") ||
           name.ends_with("_start") || name.ends_with("_end");
}

// Undefined, debugging and absolute symbols name no code.
bool namesCode(char type) {
    switch (type) {
    case 'U':
    case 'u':
    case 'N':
    case 'n':
    case 'A':
    case 'a':
        return false;
    default:
        return true;
    }
}

// Runs of blanks count as one separator, and a blank line gives no fields. The results are views
// into `line`, whose text must outlive them.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < line.size() && !isBlank(line[at])) {
            ++at;
        }
        if (at > start) {
            fields.push_back(line.substr(start, at - start));
        }
    }
    return fields;
}

// The end is excluded here, unlike in kept(): an address equal to the end lies past the last byte
// of code. An absent range holds nothing.
bool within(const std::optional<KernelSymbols::Range>& range, std::uint64_t address) {
    return range && address >= range->start && address < range->end;
}

// kallsyms keeps a symbol at either range's end only when it is that end's
// own marker, and counts the ends themselves as inside.
bool kept(const KernelSymbols& symbols, const Entry& entry, std::string_view name) {
    const auto keptBy = [&](const std::optional<KernelSymbols::Range>& range,
                            std::string_view endName) {
        if (!range || entry.address < range->start || entry.address > range->end) {
            return false;
        }
        // With a text range ending at 0x2000, "_etext" at 0x2000 stays and another name there is
        // dropped, unless the init range takes it. The kept marker gives the last function before
        // it its size, since symbolAt measures up to the next symbol.
        return entry.address != range->end || name == endName;
    };
    return keptBy(symbols.text, "_etext") || keptBy(symbols.initText, "_einittext");
}

// The first entry at an address is the one readSystemMap keeps, so this order picks the name. A
// strong "__foo" beats a weak "foo", but between two strong ones "foo" wins with 0 underscores
// against 2. The map order settles the remaining ties, so the outcome doesn't depend on how
// std::sort treats equals.
bool shownBefore(const Entry& a, const Entry& b) {
    if (a.address != b.address) {
        return a.address < b.address;
    }
    if (a.weak != b.weak) {
        return !a.weak;
    }
    if (a.placedByLinker != b.placedByLinker) {
        return !a.placedByLinker;
    }
    if (a.underscores != b.underscores) {
        return a.underscores < b.underscores;
    }
    return a.order < b.order;
}

std::string hex(std::uint64_t value) {
    std::array<char, kRawAddressDigits> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return "0x" + std::string(digits.data(), result.ptr);
}

bool isWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A stack trace prints each return address alone ("? 0x...") or after its
// entry's tag ("[<0>] 0x..." in /proc/PID/stack); kallsyms then looks up
// the byte before it, the call.
bool isReturnAddress(std::string_view before) {
    const std::string_view text = withoutTimestamp(before);
    const std::vector<std::string_view> words = fieldsOf(text);
    // Blanks alone before the address mean it stands by itself on an indented trace line; nothing
    // at all before it doesn't count as a return address.
    if (words.empty()) {
        return !text.empty();
    }
    return words.back() == "[<0>]" ||
           std::all_of(words.begin(), words.end(), [](std::string_view w) { return w == "?"; });
}

} // namespace

KernelSymbols readSystemMap(std::string mapText) {
    KernelSymbols symbols;
    symbols.mapText = std::move(mapText);
    // This also protects the 32-bit name offsets. The cleared result has no ranges, which
    // loadSystemMap reports as an unusable map.
    if (symbols.mapText.size() > kMaxSystemMapBytes) {
        symbols.mapText.clear();
        return symbols;
    }
    // The entries' offsets are taken against this view, so mapText must not change from here on.
    const std::string_view text = symbols.mapText;
    std::vector<Entry> entries;
    std::array<std::optional<std::uint64_t>, 4> ends{};
    constexpr std::array<std::string_view, 4> kEnds = {"_stext", "_etext", "_sinittext",
                                                       "_einittext"};
    std::uint32_t order = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline ends at the text's size; `at` then moves past it and the
        // loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const std::vector<std::string_view> fields = fieldsOf(line);
        if (fields.size() != 3 || fields[1].size() != 1 || fields[2].size() > kMaxNameSize) {
            continue;
        }
        const std::optional<std::uint64_t> address = hexNumber(fields[0]);
        const char type = fields[1][0];
        // This comes before the end markers are looked at, so a marker listed as absolute or
        // undefined sets no bound.
        if (!address || !namesCode(type)) {
            continue;
        }
        const std::string_view name = fields[2];
        for (std::size_t i = 0; i < kEnds.size(); ++i) {
            if (name == kEnds[i]) {
                ends[i] = address; // the last one listed counts, as in kallsyms
            }
        }
        Entry entry;
        entry.address = *address;
        entry.nameAt = static_cast<std::uint32_t>(name.data() - text.data());
        entry.nameSize = static_cast<std::uint32_t>(name.size());
        entry.order = order++;
        entry.weak = type == 'w' || type == 'W';
        entry.placedByLinker = placedByLinker(name);
        // A name made only of underscores has no other character to find, so its own length is
        // used: "__foo" counts 2, "___" counts 3. kMaxNameSize keeps the count within 16 bits.
        entry.underscores = static_cast<std::uint16_t>(
            std::min<std::size_t>(name.find_first_not_of('_'), name.size()));
        entries.push_back(entry);
    }
    // A pair in the wrong order leaves the range absent, as a missing marker does.
    if (ends[0] && ends[1] && *ends[0] <= *ends[1]) {
        symbols.text = KernelSymbols::Range{*ends[0], *ends[1]};
    }
    if (ends[2] && ends[3] && *ends[2] <= *ends[3]) {
        symbols.initText = KernelSymbols::Range{*ends[2], *ends[3]};
    }
    // Filtering waits until the whole map is read, because a marker may be listed after the
    // symbols it bounds.
    std::erase_if(entries, [&](const Entry& entry) {
        return !kept(symbols, entry, text.substr(entry.nameAt, entry.nameSize));
    });
    std::sort(entries.begin(), entries.end(), shownBefore);
    for (const Entry& entry : entries) {
        // Needs the sorted order: entries sharing an address are neighbours, and the preferred one
        // comes first.
        if (symbols.symbols.empty() || symbols.symbols.back().address != entry.address) {
            symbols.symbols.push_back({entry.address, entry.nameAt, entry.nameSize});
        }
    }
    return symbols;
}

std::optional<SymbolPlace> symbolAt(const KernelSymbols& symbols, std::uint64_t address) {
    const bool inInitText = within(symbols.initText, address);
    if (!inInitText && !within(symbols.text, address)) {
        return std::nullopt;
    }
    // Finds the first symbol beyond the address, so the one before it holds the address. With
    // symbols at 0x1000 and 0x1040, address 0x1031 gives offset 0x31 and size 0x40; 0x1040 itself
    // belongs to the second symbol at offset 0.
    const auto next =
        std::upper_bound(symbols.symbols.begin(), symbols.symbols.end(), address,
                         [](std::uint64_t value, const KernelSymbols::Symbol& symbol) {
                             return value < symbol.address;
                         });
    if (next == symbols.symbols.begin()) {
        return std::nullopt;
    }
    const KernelSymbols::Symbol& symbol = *(next - 1);
    // The last symbol reaches to the end of its range.
    const std::uint64_t end = next != symbols.symbols.end() ? next->address
                              : inInitText                  ? symbols.initText->end
                                                            : symbols.text->end;
    return SymbolPlace{std::string(symbols.nameOf(symbol)), address - symbol.address,
                       end - symbol.address};
}

std::string withSymbolNames(std::string_view line, const KernelSymbols& symbols) {
    std::string named;
    std::size_t copied = 0;
    std::size_t count = 0;
    // The search runs over the original line, so a "0x" inside an inserted name or offset is not
    // examined again.
    for (std::size_t at = line.find("0x"); at != std::string_view::npos && count < kMaxNamedPerLine;
         at = line.find("0x", at + 2)) {
        const std::size_t end = at + 2 + kRawAddressDigits;
        // Only a free-standing number of exactly 16 digits qualifies; a longer one, or one joined
        // to a word, is left alone.
        if ((at > 0 && isWordByte(line[at - 1])) || end > line.size() ||
            (end < line.size() && isWordByte(line[end]))) {
            continue;
        }
        // Lower case only. Having passed this check, the digits cannot make hexNumber below return
        // nothing.
        const std::string_view digits = line.substr(at + 2, kRawAddressDigits);
        if (!std::all_of(digits.begin(), digits.end(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
            continue;
        }
        const std::uint64_t address = *hexNumber(digits);
        // A return address is named by the call before it: the offset
        // counts from the byte after that call, as kallsyms prints it.
        const bool returnAddress = isReturnAddress(line.substr(0, at));
        std::optional<SymbolPlace> place;
        if (!returnAddress) {
            // If a function of 0x40 bytes ends in a call, the return address is already the next
            // function's first byte. Looking up the byte before finds offset 0x3f in the caller,
            // and adding 1 shows +0x40/0x40. Address 0 is excluded because subtracting 1 would
            // wrap around.
            place = symbolAt(symbols, address);
        } else if (address > 0 && (place = symbolAt(symbols, address - 1))) {
            ++place->offset;
        }
        // `copied` stays where it was, so the unnamed address goes out unchanged with the next
        // piece of text.
        if (!place) {
            continue;
        }
        ++count;
        named.append(line.substr(copied, at - copied));
        named += cleanConsoleText(place->name) + "+" + hex(place->offset) + "/" + hex(place->size);
        copied = end;
    }
    named.append(line.substr(copied));
    return named;
}

SystemMap loadSystemMap(const std::filesystem::path& file) {
    SystemMap map;
    std::error_code error;
    // exists() follows links and reports a dangling one as missing; asking is_symlink first sends
    // such a link on to the read instead of treating the map as absent.
    if (!std::filesystem::is_symlink(file, error) && !std::filesystem::exists(file, error)) {
        return map;
    }
    std::string text;
    std::string problem;
    if (!readBoundedFile(file.string(), kMaxSystemMapBytes, text, problem)) {
        map.note = "System.map not used (" + problem +
                   "): code addresses are shown as the kernel printed them";
        return map;
    }
    KernelSymbols symbols = readSystemMap(std::move(text));
    if (!symbols.text && !symbols.initText) {
        map.note = "System.map not used (it names no kernel text, _stext to _etext): code "
                   "addresses are shown as the kernel printed them";
        return map;
    }
    // Moving the text is harmless to the table, since names are held as offsets and not as
    // pointers.
    map.symbols = std::move(symbols);
    return map;
}

namespace {

// "... wchan 0x<16 digits>" at the end of a watch line: where the process
// sleeps, which a kernel with kallsyms prints as the function's name alone
// (/proc/PID/wchan).
void nameWaitChannel(std::string& line, const KernelSymbols& symbols) {
    static constexpr std::string_view kWchan = " wchan 0x";
    // The length is checked first because the position in the comparison is an unsigned
    // subtraction that would wrap on a short line.
    if (line.size() < kWchan.size() + kRawAddressDigits ||
        line.compare(line.size() - kRawAddressDigits - kWchan.size(), kWchan.size(), kWchan) != 0) {
        return;
    }
    const std::optional<std::uint64_t> address =
        hexNumber(std::string_view(line).substr(line.size() - kRawAddressDigits));
    const std::optional<SymbolPlace> place =
        address ? symbolAt(symbols, *address) : std::optional<SymbolPlace>();
    if (place) {
        // The extra 2 removes the "0x" as well, leaving the bare name without offset or size.
        line.replace(line.size() - kRawAddressDigits - 2, kRawAddressDigits + 2,
                     cleanConsoleText(place->name));
    }
}

} // namespace

void nameCodeAddresses(Console& console, const KernelSymbols& symbols) {
    for (std::string& line : console.crash) {
        line = withSymbolNames(line, symbols);
    }
    if (console.timeout) {
        for (std::string& line : console.timeout->watch) {
            // Watch lines with " stack " may hold addresses anywhere; the others are changed only
            // if they end in a wait channel address.
            if (line.find(" stack ") != std::string::npos) {
                line = withSymbolNames(line, symbols);
            } else {
                nameWaitChannel(line, symbols);
            }
        }
    }
}

} // namespace proclog
