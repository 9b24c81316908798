/*
 * Turns the end of a run without a score into causes with evidence, and lets probe facts support
 * causes that are already known. Three of the functions build causes by fixed string tests on exit
 * status and output, watchdog sentences or crash lines. addFactEvidence instead changes the
 * caller's list in place, asking keysOfFact which keys a fact may speak for. It therefore has to
 * run after the list is filled; the functions share no other state.
 */
#include "vm/causes.h"

#include <algorithm>

namespace proclog {

namespace {

// The cause keys a probe fact speaks for.
std::vector<std::string> keysOfFact(const FactDifference& difference) {
    const std::string& question = difference.question;
    // An empty answer, or one that begins with `-1 `, does not count as accepted.
    const bool accepted = !difference.yours.empty() && !difference.yours.starts_with("-1 ");
    if ((question == "set 8" || question == "set -1") && accepted) {
        return {"out-of-range-accepted"};
    }
    if (question.starts_with("set 5 as uid 1000") && accepted) {
        return {"non-superuser-set"};
    }
    // A fact that follows from another adds nothing of its own. The two tests above come first, so
    // they speak even for such a fact.
    if (!difference.followsFrom.empty()) {
        return {};
    }
    // This looks at the sentence, not the question, and must stay before the `record` tests, which
    // could match the same fact and give it other keys.
    if (difference.sentence.find("suppressed although") != std::string::npos) {
        return {"level-boundary", "not-delivered"};
    }
    if (question.starts_with("record at dropped level") && !difference.yours.empty()) {
        return {"level-comparison-missing", "level-comparison-reversed", "level-boundary-high",
                "above-level-kept"};
    }
    if (question.starts_with("record of") && !difference.yours.empty() &&
        !difference.reference.empty()) {
        return {"record-level-tag", "record-level-name", "record-field"};
    }
    return {};
}

} // namespace

std::vector<LikelyCause> harnessFailureCauses(const std::string& exitStatus,
                                              const std::vector<std::string>& output) {
    const auto said = [&](const std::string& text) {
        return std::any_of(output.begin(), output.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    // Both the status and the text must fit; a 255 without either message falls through to the
    // unrecognised cause. The match is literal, so a corrected spelling here would change which
    // output is recognised.
    if (exitStatus == "255" && said("An error occured (1)")) {
        return {{"kernel-log-read",
                 "Reading the kernel log failed: the syslog call's read-and-clear (klogctl "
                 "action 4) answered an error, so the harness stopped.",
                 {"the harness ended with status 255: \"An error occured (1)\""},
                 0}};
    }
    if (exitStatus == "255" && said("An error occured (2)")) {
        return {{"kernel-log-clear",
                 "Clearing the kernel log failed: the syslog call's clear (klogctl action 5) "
                 "answered an error, so the harness stopped.",
                 {"the harness ended with status 255: \"An error occured (2)\""},
                 0}};
    }
    std::vector<std::string> evidence = {"the harness ended with status " + exitStatus};
    for (std::size_t i = 0; i < output.size() && i < 3; ++i) {
        evidence.push_back("it printed: " + output[i]);
    }
    return {{kUnrecognisedCause,
             "The harness stopped in a way these rules do not recognise: see its output.", evidence,
             0}};
}

LikelyCause timeLimitCause(const std::string& stage, const std::vector<std::string>& watch) {
    LikelyCause cause{"never-returns",
                      "A call never returns: the " + stage + " waited for it until its time limit.",
                      {},
                      0};
    for (const std::string& sentence : watch) {
        // Keeps the unindented sentences with ` was ` in them. When none remains, the line below
        // stands in, so the evidence is never empty.
        if (sentence.find(" was ") != std::string::npos && !sentence.starts_with("  ")) {
            cause.evidence.push_back(sentence);
        }
    }
    if (cause.evidence.empty()) {
        cause.evidence.push_back("the watchdog saw nothing the process was in");
    }
    return cause;
}

LikelyCause crashCause(const std::vector<std::string>& crash, const std::string& stage,
                       bool panicked) {
    LikelyCause cause;
    // readConsole starts in `boot` and moves on to `init`; these two names mean that no later
    // guest stage had been announced.
    if (stage == "boot" || stage == "init") {
        cause.key = "kernel-panics-at-boot";
        cause.cause = std::string("Your kernel ") + (panicked ? "panics" : "oopses") +
                      " while it starts, before any proc-log call is made: look at what the "
                      "facility does when the kernel boots.";
    } else {
        cause.key = "kernel-crash-in-call";
        cause.cause = std::string("Your kernel ") + (panicked ? "panics" : "oopses") +
                      " inside a proc-log call: the " + stage +
                      " called it and the kernel "
                      "stopped in the facility's code.";
    }
    // The first crash line leads, then the first with `RIP: `, which gives the place of the
    // instruction. An empty `crash` leaves the cause without evidence.
    if (!crash.empty()) {
        cause.evidence.push_back(crash.front());
    }
    for (const std::string& line : crash) {
        if (line.find("RIP: ") != std::string::npos) {
            cause.evidence.push_back(line);
            break;
        }
    }
    return cause;
}

void addFactEvidence(std::vector<LikelyCause>& causes,
                     const std::vector<FactDifference>& differences) {
    for (const FactDifference& difference : differences) {
        for (const std::string& key : keysOfFact(difference)) {
            const auto cause = std::find_if(causes.begin(), causes.end(),
                                            [&](const LikelyCause& c) { return c.key == key; });
            // Only causes already in the list gain evidence; a fact that matches none is dropped.
            // The break lets a fact count once: one with the keys level-boundary and not-delivered
            // joins the second only when the first is not in the list.
            if (cause != causes.end()) {
                cause->evidence.push_back("the probe: " + factSentence(difference));
                break;
            }
        }
    }
}

} // namespace proclog
