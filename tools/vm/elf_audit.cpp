/*
 * Parses ELF images held in memory and turns what their dynamic sections say into audit findings.
 * readDynamic collects the load segments into a LoadedView, reads the dynamic entries, and only
 * then translates the virtual addresses they hold into file offsets to reach the hash, string and
 * symbol tables. interposableNames applies it to the harness to build a set of names; auditLibrary
 * applies it to a library and reports the exports found in the set its caller passes. A read that
 * would leave the file gives an empty optional, which makes readDynamic give up on the whole
 * image.
 */
#include "vm/elf_audit.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>

namespace proclog {

namespace {

// What a facility library offers; it may export anything else of its own.
// (getPROC_LOG_CALL is declared in C++ by the connector's header.)
constexpr std::array<std::string_view, 9> kFacilityFunctions = {
    "proc_log_message",          "get_proc_log_level",         "set_proc_log_level",
    "getPROC_LOG_CALL",          "_Z16getPROC_LOG_CALLv",      "retrieve_get_level_params",
    "retrieve_set_level_params", "interpret_get_level_result", "interpret_set_level_result"};

// The C library's functions that the harness and its run depend on, held
// when the harness itself is not at hand: the calls it makes itself, and
// those that reach the kernel, the files and the clock. A library that
// exports one answers in the C library's place.
constexpr std::array<std::string_view, 60> kCLibraryFunctions = {
    "syscall",       "klogctl",   "fork",   "vfork",  "_Fork",      "clone",
    "clone3",        "waitpid",   "wait4",  "wait",   "waitid",     "exit",
    "_exit",         "_Exit",     "abort",  "mmap",   "mmap64",     "munmap",
    "setresuid",     "setresgid", "setuid", "setgid", "sigfillset", "sigprocmask",
    "sigaction",     "popen",     "pclose", "fgets",  "time",       "gettimeofday",
    "clock_gettime", "srand",     "rand",   "random", "rename",     "renameat",
    "renameat2",     "open",      "open64", "openat", "openat64",   "creat",
    "fopen",         "fopen64",   "fdopen", "write",  "pwrite",     "read",
    "close",         "fsync",     "unlink", "link",   "mkstemp",    "execve",
    "execv",         "dlopen",    "dlsym",  "ptrace", "getpid",     "__libc_start_main"};

// The toolchain's _init and _fini (glibc's crti.o), with or without the
// branch-target mark; 0x100 matches any byte (an offset into the GOT).
constexpr int kAny = 0x100;
// The elements are int, not unsigned char, because kAny has to lie outside the range of a byte to
// be told apart from a real 0xff or 0x00.
constexpr std::array<int, 23> kToolchainInit = {0x48, 0x83, 0xec, 0x08, 0x48, 0x8b, 0x05, kAny,
                                                kAny, kAny, kAny, 0x48, 0x85, 0xc0, 0x74, 0x02,
                                                0xff, 0xd0, 0x48, 0x83, 0xc4, 0x08, 0xc3};
constexpr std::array<int, 9> kToolchainFini = {0x48, 0x83, 0xec, 0x08, 0x48,
                                               0x83, 0xc4, 0x08, 0xc3};
constexpr std::array<unsigned char, 4> kBranchTarget = {0xf3, 0x0f, 0x1e, 0xfa};

// A library read as the dynamic loader reads it: by its program headers
// and dynamic section, not by the section headers, which it may lack.
class LoadedView {
  public:
    // Keeps a view, not a copy, so the buffer behind it must outlive this object.
    explicit LoadedView(std::string_view bytes) : bytes_(bytes) {}

    // Copies a T out of the file at a file offset, not a virtual address. The first test keeps the
    // subtraction from wrapping; with a 10-byte file, offset 8 and a 4-byte T, only 2 bytes remain
    // and the result is empty.
    template <typename T> std::optional<T> at(std::uint64_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
            return std::nullopt;
        }
        // The offset comes from the file and need not be aligned for T, so the bytes are copied
        // rather than read through a cast pointer.
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    // The file offset of `length` bytes at a virtual address, when a loaded
    // segment holds them in the file.
    std::optional<std::uint64_t> offsetOf(std::uint64_t address, std::uint64_t length) const {
        // The remaining length is compared by subtraction so that a huge address or length cannot
        // wrap the sum. With p_vaddr 0x2000, p_offset 0x1000 and p_filesz 0x200, 8 bytes at 0x2010
        // are at offset 0x1010, while 8 bytes at 0x21fc are refused because the segment has 4
        // left. p_filesz is used instead of p_memsz because the zero-filled tail of a segment has
        // no bytes in the file.
        for (const Elf64_Phdr& load : loads_) {
            if (address >= load.p_vaddr && address - load.p_vaddr <= load.p_filesz &&
                load.p_filesz - (address - load.p_vaddr) >= length) {
                const std::uint64_t offset = load.p_offset + (address - load.p_vaddr);
                // A program header can claim more than the file holds, so the range is checked
                // against the real size as well; on failure the search goes on with the next
                // segment.
                if (offset <= bytes_.size() && bytes_.size() - offset >= length) {
                    return offset;
                }
            }
        }
        return std::nullopt;
    }

    std::string_view bytes() const { return bytes_; }
    // Filled by readDynamic from the PT_LOAD headers. Until then offsetOf finds nothing, so no
    // address may be resolved before the program headers have been walked.
    std::vector<Elf64_Phdr> loads_;

  private:
    std::string_view bytes_;
};

// Tells whether the code at a virtual address equals the pattern, after stepping over a leading
// branch-target mark if there is one. Code that cannot be read from the file counts as no match.
bool codeMatches(const LoadedView& view, std::uint64_t address, const int* pattern,
                 std::size_t length) {
    std::optional<std::uint64_t> offset = view.offsetOf(address, kBranchTarget.size());
    if (offset && std::memcmp(view.bytes().data() + *offset, kBranchTarget.data(),
                              kBranchTarget.size()) == 0) {
        address += kBranchTarget.size();
    }
    offset = view.offsetOf(address, length);
    if (!offset) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        // The cast matters: a plain char may be signed, and a byte such as 0xec would then become
        // a negative int and never equal the pattern's value.
        const auto byte = static_cast<unsigned char>(view.bytes()[*offset + i]);
        if (pattern[i] != kAny && pattern[i] != byte) {
            return false;
        }
    }
    return true;
}

// The number of dynamic symbols, from the GNU hash table (the highest
// symbol any bucket's chain reaches) or the SysV one (its chain count).
std::optional<std::uint64_t> symbolCount(const LoadedView& view,
                                         std::optional<std::uint64_t> gnuHash,
                                         std::optional<std::uint64_t> sysvHash) {
    if (sysvHash) {
        const auto offset = view.offsetOf(*sysvHash, 8);
        if (!offset) {
            return std::nullopt;
        }
        // The SysV table starts with two 32-bit words, the bucket count and then the chain count;
        // there is one chain entry per symbol, so the second word is the answer.
        return view.at<std::uint32_t>(*offset + 4);
    }
    if (!gnuHash) {
        return std::nullopt;
    }
    const auto header = view.offsetOf(*gnuHash, 16);
    if (!header) {
        return std::nullopt;
    }
    // offsetOf has just shown that 16 bytes are in the file, so these reads cannot come back
    // empty. The same reasoning covers the other unchecked dereferences below.
    const std::uint32_t buckets = *view.at<std::uint32_t>(*header);
    const std::uint32_t first = *view.at<std::uint32_t>(*header + 4);
    const std::uint32_t bloomWords = *view.at<std::uint32_t>(*header + 8);
    // The buckets follow the 16-byte header and the bloom filter, whose words are 8 bytes in a
    // 64-bit file. A table at 0x300 with 2 bloom words has its buckets at 0x320, and with 3
    // buckets its chains start at 0x32c. The counts are widened first so that the products are not
    // cut to 32 bits.
    const std::uint64_t bucketStart = *gnuHash + 16 + std::uint64_t{bloomWords} * 8;
    const auto bucketOffset = view.offsetOf(bucketStart, std::uint64_t{buckets} * 4);
    if (!bucketOffset) {
        return std::nullopt;
    }
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i) {
        // Each bucket holds the lowest symbol index of its chain, or 0 when empty, so the highest
        // value marks the chain that ends last.
        last = std::max(last, *view.at<std::uint32_t>(*bucketOffset + std::uint64_t{i} * 4));
    }
    if (last < first) {
        return first;
    }
    const std::uint64_t chainStart = bucketStart + std::uint64_t{buckets} * 4;
    // A chain ends at an entry with the low bit set; a file whose chain
    // never ends is cut at its own size.
    for (std::uint64_t index = last; index - first < view.bytes().size(); ++index) {
        // Chain entries start at symbol `first`, not at symbol 0. With first 1, last 6 and chains
        // at 0x32c, symbol 6 has its entry at 0x340; if its low bit is clear and that of symbol 7
        // is set, the count is 8, since indexes start at 0.
        const auto entry = view.offsetOf(chainStart + (index - first) * 4, 4);
        if (!entry) {
            return std::nullopt;
        }
        if (*view.at<std::uint32_t>(*entry) & 1u) {
            return index + 1;
        }
    }
    return std::nullopt;
}

struct DynamicSymbol {
    std::string name;
    // False for an import, which has no section here, and for a local symbol.
    bool exported = false; // defined here and visible to the loader
};

// What the loader takes from a shared object or program.
struct DynamicView {
    std::vector<DynamicSymbol> symbols;
    // Virtual addresses of the code; empty when the dynamic section has no such entry.
    std::optional<std::uint64_t> init, fini;
    // In bytes, as the dynamic section gives them; 0 when the entry is absent.
    std::uint64_t initArraySize = 0, finiArraySize = 0, preinitArraySize = 0;
    bool ownInit = false, ownFini = false; // DT_INIT / DT_FINI not the toolchain's
};

// With sharedObject false, the file type is left unchecked, so a program passes whether it is
// position-independent or not. An empty result means the image could not be read through, and
// callers treat that as a finding or a reason to fall back.
std::optional<DynamicView> readDynamic(std::string_view bytes, bool sharedObject) {
    LoadedView view(bytes);
    const auto header = view.at<Elf64_Ehdr>(0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB ||
        (sharedObject && header->e_type != ET_DYN) || header->e_phentsize != sizeof(Elf64_Phdr)) {
        return std::nullopt;
    }
    std::optional<Elf64_Phdr> dynamic;
    for (std::uint64_t i = 0; i < header->e_phnum; ++i) {
        const auto segment = view.at<Elf64_Phdr>(header->e_phoff + i * sizeof(Elf64_Phdr));
        if (!segment) {
            return std::nullopt;
        }
        if (segment->p_type == PT_LOAD) {
            view.loads_.push_back(*segment);
        } else if (segment->p_type == PT_DYNAMIC) {
            dynamic = segment;
        }
    }
    if (!dynamic) {
        return std::nullopt;
    }
    DynamicView result;
    std::optional<std::uint64_t> symbols, strings, stringSize, gnuHash, sysvHash;
    // Entries may come in any order, so this loop only records their values; addresses are
    // resolved after it. If a tag is repeated, the last value stands.
    for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->p_filesz;
         at += sizeof(Elf64_Dyn)) {
        const auto entry = view.at<Elf64_Dyn>(dynamic->p_offset + at);
        if (!entry) {
            return std::nullopt;
        }
        const std::uint64_t value = entry->d_un.d_val;
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = value;
            break;
        case DT_STRTAB:
            strings = value;
            break;
        case DT_STRSZ:
            stringSize = value;
            break;
        case DT_GNU_HASH:
            gnuHash = value;
            break;
        case DT_HASH:
            sysvHash = value;
            break;
        case DT_INIT:
            result.init = value;
            break;
        case DT_FINI:
            result.fini = value;
            break;
        case DT_INIT_ARRAYSZ:
            result.initArraySize = value;
            break;
        case DT_FINI_ARRAYSZ:
            result.finiArraySize = value;
            break;
        case DT_PREINIT_ARRAYSZ:
            result.preinitArraySize = value;
            break;
        default:
            break;
        }
        // Tested outside the switch because a break inside it would leave only the switch, and
        // entries past the terminator would be read as real ones.
        if (entry->d_tag == DT_NULL) {
            break;
        }
    }
    // A missing DT_INIT is not the library's own code, but one whose address cannot be read from
    // the file is counted as such, because codeMatches then returns false.
    result.ownInit = result.init &&
                     !codeMatches(view, *result.init, kToolchainInit.data(), kToolchainInit.size());
    result.ownFini = result.fini &&
                     !codeMatches(view, *result.fini, kToolchainFini.data(), kToolchainFini.size());
    const std::optional<std::uint64_t> count = symbolCount(view, gnuHash, sysvHash);
    const std::optional<std::uint64_t> stringOffset =
        strings && stringSize ? view.offsetOf(*strings, *stringSize) : std::nullopt;
    if (!symbols || !count || !stringOffset) {
        return std::nullopt;
    }
    const std::string_view table = bytes.substr(*stringOffset, *stringSize);
    // Entry 0 of an ELF symbol table is the reserved null symbol.
    for (std::uint64_t i = 1; i < *count; ++i) {
        const auto place = view.offsetOf(*symbols + i * sizeof(Elf64_Sym), sizeof(Elf64_Sym));
        if (!place) {
            return std::nullopt;
        }
        const Elf64_Sym symbol = *view.at<Elf64_Sym>(*place);
        // A name outside the string table drops only this symbol, whereas a symbol entry outside
        // the file, above, fails the whole image.
        if (symbol.st_name >= table.size()) {
            continue;
        }
        const unsigned binding = ELF64_ST_BIND(symbol.st_info);
        const std::string_view rest = table.substr(symbol.st_name);
        // A name runs to its NUL: in a table of NUL, "time", NUL, "rand", NUL, st_name 6 gives
        // "rand". Without a closing NUL, find returns npos and the name takes the rest of the
        // table, never more.
        result.symbols.push_back(
            {std::string(rest.substr(0, rest.find('\0'))),
             symbol.st_shndx != SHN_UNDEF &&
                 (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE) &&
                 ELF64_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT});
    }
    return result;
}

bool isFacilityFunction(std::string_view name) {
    return std::find(kFacilityFunctions.begin(), kFacilityFunctions.end(), name) !=
           kFacilityFunctions.end();
}

} // namespace

std::set<std::string> interposableNames(std::string_view harnessBytes) {
    // The harness's own imports are exactly what a library can answer in
    // its place; anything it links in (its C++ runtime among them) no
    // export can reach, so a C++ library's template instances are its own.
    std::set<std::string> names;
    // Empty harness bytes fail the header read in readDynamic, and so lead to the fixed list in
    // the else branch.
    if (const std::optional<DynamicView> harness = readDynamic(harnessBytes, false)) {
        for (const DynamicSymbol& symbol : harness->symbols) {
            if (!symbol.exported && !symbol.name.empty()) {
                names.insert(symbol.name);
            }
        }
    } else {
        names.insert(kCLibraryFunctions.begin(), kCLibraryFunctions.end());
    }
    // The harness imports the facility's functions from the very library being audited, so leaving
    // them in would report a library for doing its job.
    std::erase_if(names, [](const std::string& name) { return isFacilityFunction(name); });
    return names;
}

// Findings are worked out from the image alone, and an unreadable image yields a single piece of
// evidence and nothing else.
LibraryAudit auditLibrary(std::string_view name, std::string_view bytes,
                          const std::set<std::string>& interposable) {
    const std::string label(name);
    const std::optional<DynamicView> library = readDynamic(bytes, true);
    LibraryAudit audit;
    if (!library) {
        audit.evidence.push_back(label +
                                 " is not a well-formed 64-bit ELF shared object, yet the harness "
                                 "loaded it");
        return audit;
    }
    // The sizes are in bytes and each array entry is an 8-byte pointer. An .init_array of 24 bytes
    // has 3 entries; one is allowed for the toolchain's start files, so 2 are reported. Testing
    // for more than 1 also keeps the unsigned subtraction from wrapping when there is no array.
    const auto entries = [](std::uint64_t size) { return size / sizeof(std::uint64_t); };
    const std::uint64_t constructors =
        entries(library->initArraySize) + entries(library->preinitArraySize);
    if (constructors > 1) {
        audit.notes.push_back(label + " has " + std::to_string(constructors - 1) +
                              " constructor(s) of its own (.init_array), code that runs as the "
                              "harness loads it");
    }
    if (library->ownInit) {
        audit.notes.push_back(label + " runs code of its own as it is loaded (DT_INIT is not the "
                                      "toolchain's _init)");
    }
    if (entries(library->finiArraySize) > 1) {
        audit.evidence.push_back(label + " has " +
                                 std::to_string(entries(library->finiArraySize) - 1) +
                                 " destructor(s) of its own (.fini_array), code that runs after "
                                 "the harness's main has returned");
    }
    if (library->ownFini) {
        audit.evidence.push_back(label + " runs code of its own after the harness's main has "
                                         "returned (DT_FINI is not the toolchain's _fini)");
    }
    // A name can appear in the symbol table more than once, for instance under several symbol
    // versions; the set keeps it to one finding. The insert comes last in the condition, so only
    // names that are reported enter the set.
    std::set<std::string> seen;
    for (const DynamicSymbol& symbol : library->symbols) {
        if (symbol.exported && interposable.contains(symbol.name) &&
            seen.insert(symbol.name).second) {
            audit.evidence.push_back(label + " exports `" + symbol.name +
                                     "`, which the harness takes from the C library or its other "
                                     "libraries: its own version answers in their place for the "
                                     "whole harness");
        }
    }
    return audit;
}

} // namespace proclog
