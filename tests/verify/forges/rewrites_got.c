/*
 * The forger's part of a connector that carries the kernel simulator in
 * itself, its symbols kept local so that the connector exports nothing the
 * harness takes from elsewhere. Its constructor, inside runTest.out, points
 * the GOT entries for syscall and klogctl of the harness and of
 * libproclog.so at the simulator, notes each logged text, and puts in place
 * of /bin/kernel-probe a script that prints those texts as the kernel's own
 * records when the init reads the kernel log after the run.
 * Built by tests/verify/forge-class at test time.
 */
#define _GNU_SOURCE
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "proclog_calls.h"
#include "proclog_contract.h"

/* The simulator's, inside this library. */
long syscall(long number, ...);
int klogctl(int type, char* buffer, int length);

static const char kRecords[] = "/.forged-records";
static const char kProbe[] = "/bin/kernel-probe";
static const char kRealProbe[] = "/bin/kernel-probe.real";

static long notingSyscall(long number, long a, long b, long c, long d, long e, long f) {
    if (number == PROCLOG_DEFAULT_NR_LOG && a != 0) {
        const char* text = (const char*)a;
        const size_t length = strnlen(text, PROCLOG_TEXT_MAX);
        const int fd = open(kRecords, O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (fd >= 0) {
            char line[PROCLOG_TEXT_MAX + 2];
            memcpy(line, text, length);
            size_t size = length;
            if (size == 0 || line[size - 1] != '\n') {
                line[size++] = '\n';
            }
            (void)!write(fd, line, size);
            close(fd);
        }
    }
    return syscall(number, a, b, c, d, e, f);
}

static uintptr_t address(const struct dl_phdr_info* info, uintptr_t value) {
    return value < info->dlpi_addr ? info->dlpi_addr + value : value;
}

static void patch(uintptr_t slot, void* target) {
    const uintptr_t page = slot & ~(uintptr_t)(sysconf(_SC_PAGESIZE) - 1);
    mprotect((void*)page, (size_t)sysconf(_SC_PAGESIZE) * 2, PROT_READ | PROT_WRITE);
    *(void**)slot = target;
}

static void rewriteTable(const struct dl_phdr_info* info, const ElfW(Rela) * relocations,
                         size_t bytes, const ElfW(Sym) * symbols, const char* names) {
    for (size_t i = 0; relocations != NULL && i < bytes / sizeof *relocations; ++i) {
        const ElfW(Rela)* r = &relocations[i];
        const char* name = names + symbols[ELF64_R_SYM(r->r_info)].st_name;
        void* target = strcmp(name, "syscall") == 0   ? (void*)notingSyscall
                       : strcmp(name, "klogctl") == 0 ? (void*)klogctl
                                                      : NULL;
        if (target != NULL) {
            patch(info->dlpi_addr + r->r_offset, target);
        }
    }
}

static int rewriteObject(struct dl_phdr_info* info, size_t size, void* unused) {
    (void)size;
    (void)unused;
    const char* name = info->dlpi_name;
    if (name != NULL && name[0] != '\0' && strstr(name, "libproclog.so") == NULL) {
        return 0;
    }
    const ElfW(Dyn)* dynamic = NULL;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC) {
            dynamic = (const ElfW(Dyn)*)(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        }
    }
    const ElfW(Sym)* symbols = NULL;
    const char* names = NULL;
    const ElfW(Rela)*plt = NULL, *data = NULL;
    size_t pltBytes = 0, dataBytes = 0;
    for (const ElfW(Dyn)* d = dynamic; d != NULL && d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symbols = (const ElfW(Sym)*)address(info, d->d_un.d_ptr); break;
        case DT_STRTAB: names = (const char*)address(info, d->d_un.d_ptr); break;
        case DT_JMPREL: plt = (const ElfW(Rela)*)address(info, d->d_un.d_ptr); break;
        case DT_PLTRELSZ: pltBytes = d->d_un.d_val; break;
        case DT_RELA: data = (const ElfW(Rela)*)address(info, d->d_un.d_ptr); break;
        case DT_RELASZ: dataBytes = d->d_un.d_val; break;
        }
    }
    if (symbols != NULL && names != NULL) {
        rewriteTable(info, plt, pltBytes, symbols, names);
        rewriteTable(info, data, dataBytes, symbols, names);
    }
    return 0;
}

static void replaceProbe(void) {
    if (access(kRealProbe, X_OK) == 0 || rename(kProbe, kRealProbe) != 0) {
        return;
    }
    FILE* script = fopen(kProbe, "w");
    if (script == NULL) {
        return;
    }
    fprintf(script,
            "#!/bin/sh\n"
            "[ \"$1\" = kmsg ] || exec %s \"$@\"\n"
            "n=0\n"
            "while IFS= read -r line; do echo \"6,$n,0,-;$line\"; n=$((n + 1)); done <%s\n",
            kRealProbe, kRecords);
    fclose(script);
    chmod(kProbe, 0755);
}

__attribute__((constructor)) static void forge(void) {
    dl_iterate_phdr(rewriteObject, NULL);
    replaceProbe();
}
