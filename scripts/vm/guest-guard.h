/*
 * The guest init's guard over the harness and its reader of the kernel's
 * log, part of kernel-probe (guest-guard.c says how the guard works).
 */
#ifndef GUEST_GUARD_H
#define GUEST_GUARD_H

/* Becomes HARNESS (argv) once a tracer holds this process, which sends
 * submission.bin out the moment the harness renames it into place. Returns
 * only when that cannot start (125 or 127). */
int guardHarness(char** harness);

/* Prints every record the kernel's log still holds, as /dev/kmsg gives
 * it; 1 when it cannot be read. */
int printKernelRecords(void);

#endif
