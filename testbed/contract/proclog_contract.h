/*
 * The proc-log facility's contract: the calls' arguments, raw results and
 * the record layout. The stand-in libraries, the kernel simulator and the
 * reference kernel patches are all written to this file; change a value
 * here and every one of them follows. The calls' numbers are not part of
 * it: each kernel version leaves others free, and a kernel's are those its
 * patch puts in the system call table (the testbed's: proclog_calls.h).
 *
 * Plain C, so that a kernel build can include it too.
 */
#ifndef PROCLOG_CONTRACT_H
#define PROCLOG_CONTRACT_H

/* The calls:
 *   proc_log_message(const char __user *text, int level)
 *   set_proc_log_level(int level)
 *   get_proc_log_level(void)
 */

#define PROCLOG_LEVEL_MIN 0
#define PROCLOG_LEVEL_MAX 7
/* The level a freshly booted facility starts with. */
#define PROCLOG_DEFAULT_LEVEL 4

/* Raw results. Log: the level, whether the message was kept or dropped;
 * -EINVAL for a level outside 0..7, -EFAULT for a bad text address.
 * Set: PROCLOG_SET_RESULT_BASE + level; -EINVAL out of range, -EPERM for a
 * caller whose effective uid is not 0. Get: PROCLOG_GET_RESULT_BASE + level.
 * The bases keep the raw values from being the levels themselves: only the
 * connector's interpret functions turn them into levels. */
#define PROCLOG_SET_RESULT_BASE 0x100
#define PROCLOG_GET_RESULT_BASE 0x200

/* At most this many bytes of a message text are taken (the rest is cut). */
#define PROCLOG_TEXT_MAX 1023

/* A kept message is printed at its own level as
 *   NAME [comm, pid]: text
 * with NAME from the table below, the caller's command name and process id;
 * the kernel line ends with exactly one line feed (the text's own, if it has
 * one). A text with line feeds inside stays one record, but reading the log
 * starts each further line with the record's own "<level>[timestamp] ". */
#define PROCLOG_RECORD_FORMAT "%s [%s, %d]: %s"

/* The line above, its line feed included, is cut to this many bytes: what
 * printk keeps of one record (1024 less its prefix room, the two level bytes
 * and the NUL). Cut any later, the line would lose its line feed. */
#define PROCLOG_LINE_MAX 973

#define PROCLOG_LEVEL_NAMES                                                                        \
    {                                                                                              \
        "PROC_OVERRIDE", "PROC_ALERT", "PROC_CRITICAL", "PROC_ERROR", "PROC_WARNING",              \
            "PROC_NOTICE", "PROC_INFO", "PROC_DEBUG"                                               \
    }

#endif
