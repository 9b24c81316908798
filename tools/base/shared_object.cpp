/*
 * Reads the ELF header and then the program headers out of the bytes, each copied into a local
 * struct, and stops at the first test that fails, with its reason in `why`.
 */
#include "base/shared_object.h"

#include <cstdint>
#include <cstring>
#include <elf.h>

namespace proclog {

bool isSharedObject(const std::string& content, std::string& why) {
    Elf64_Ehdr header{};
    if (content.size() < sizeof header || std::memcmp(content.data(), ELFMAG, SELFMAG) != 0) {
        why = "not an ELF file";
        return false;
    }
    std::memcpy(&header, content.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_machine != EM_X86_64 ||
        header.e_type != ET_DYN) {
        why = "not an x86-64 shared object";
        return false;
    }
    // A huge e_phoff can wrap this sum to a small number, so e_phoff is also compared with the
    // size by itself.
    const std::uint64_t tableEnd =
        header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff > content.size() ||
        tableEnd > content.size()) {
        why = "a damaged ELF program header table";
        return false;
    }
    for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program{};
        std::memcpy(&program, content.data() + header.e_phoff + i * sizeof program, sizeof program);
        // Position-independent executables are ET_DYN too; the interpreter entry tells them apart.
        if (program.p_type == PT_INTERP) {
            why = "an executable, not a library";
            return false;
        }
    }
    return true;
}

} // namespace proclog
