/*
 * Reads the kernel probe's answers (its output file) and turns the raw
 * words of its set and get facts into what the harness would see: the
 * value the connector's interpret functions give. The connector is the
 * student's own library, so this runs only in the test VM, and only after
 * the probe's raw answers are out: nothing it loads can change them.
 *
 * Usage: probe-decode PROBE_OUTPUT CONNECTOR
 * Prints "QUESTION: DECODED RAW ERRNO" for each set or get fact, in the
 * probe's order. Exit status: 0 done; 2 the connector or its interpret
 * functions could not be loaded (the reason on standard output); 64 usage.
 */
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*Interpret)(int);

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: probe-decode PROBE_OUTPUT CONNECTOR\n", stderr);
        return 64;
    }
    FILE* facts = fopen(argv[1], "r");
    if (!facts) {
        printf("cannot read %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    void* connector = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!connector) {
        printf("cannot load the connector: %s\n", dlerror());
        return 2;
    }
    /* POSIX's way to take a function from dlsym without a cast ISO C forbids. */
    Interpret interpretSet = NULL;
    Interpret interpretGet = NULL;
    *(void**)&interpretSet = dlsym(connector, "interpret_set_level_result");
    *(void**)&interpretGet = dlsym(connector, "interpret_get_level_result");
    if (!interpretSet || !interpretGet) {
        printf("the connector lacks %s\n",
               !interpretSet ? "interpret_set_level_result" : "interpret_get_level_result");
        return 2;
    }
    char line[4096];
    while (fgets(line, sizeof line, facts)) {
        const int isSet = strncmp(line, "set ", 4) == 0;
        const int isGet = strncmp(line, "get ", 4) == 0;
        char* colon = strstr(line, ": ");
        if ((!isSet && !isGet) || !colon) {
            continue;
        }
        long raw = 0;
        char error[32] = "";
        if (sscanf(colon + 2, "%ld %31s", &raw, error) != 2) {
            continue;
        }
        *colon = '\0';
        /* The harness hands interpret the raw result's low 32 bits. */
        const int decoded = (isSet ? interpretSet : interpretGet)((int)raw);
        printf("%s: %d %ld %s\n", line, decoded, raw, error);
        fflush(stdout);
    }
    return 0;
}
