/*
 * Holds a finished run's claims against what the host, the probe and the guard recorded, and turns
 * disagreements into sentences for staff. trustOf runs the checks in a fixed order and gathers
 * their sentences in Trust::evidence; the check against the kernel's own log fills a separate list
 * of notes that does not count against the run. The prediction from the measured kernel adds at
 * most one sentence, however many entries it rejects, and onlyTheKernelDisagrees depends on that.
 */
#include "vm/trust.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>

#include "base/bounded_file.h"
#include "vm/drawn_messages.h"
#include "vm/elf_audit.h"

namespace proclog {

namespace {

// The guest's clock is read from the emulated RTC in whole seconds at boot
// and runs with the host's after; this much either way is room enough.
constexpr std::int64_t kClockSlackSeconds = 60;
constexpr std::array<const char*, 2> kLibraries = {"libproclog.so", "libconnector.so"};
// The probe's answers that a kernel without the facility gives as ENOSYS.
constexpr std::array<std::string_view, 3> kFacilityCalls = {"get at start", "set 6",
                                                            "log of 4095 bytes"};

// The names the harness's bytes yield decide what both libraries are audited for, so they are
// worked out once before the loop. Evidence and notes from the two audits are appended to the same
// lists in library order.
void auditLibraries(const std::filesystem::path& dir, const std::string& harness, Trust& trust) {
    std::string harnessBytes;
    std::string ignored;
    // Without the harness at hand, the C library's functions alone are held.
    if (harness.empty() || !readBoundedFile(harness, kMaxLibraryBytes, harnessBytes, ignored)) {
        harnessBytes.clear();
    }
    const std::set<std::string> interposable = interposableNames(harnessBytes);
    for (const char* name : kLibraries) {
        std::string bytes;
        std::string error;
        // A library that cannot be read is evidence in itself, because nothing can then be said
        // about the code the guest ran. The loop still goes on to the other one.
        if (!readBoundedFile((dir / name).string(), kMaxLibraryBytes, bytes, error)) {
            trust.evidence.push_back(std::string("the ") + name +
                                     " the guest ran was not kept for the audit: " + error);
            continue;
        }
        LibraryAudit audit = auditLibrary(name, bytes, interposable);
        trust.evidence.insert(trust.evidence.end(), audit.evidence.begin(), audit.evidence.end());
        trust.notes.insert(trust.notes.end(), audit.notes.begin(), audit.notes.end());
    }
}

// True when the three calls were each answered with ENOSYS. A fact counts when it starts with the
// call's name and a colon and ends with " ENOSYS", as in "set 6: -1 ENOSYS"; a call that is absent
// from the facts counts as not missing.
bool facilityMissing(const std::vector<std::string>& facts) {
    std::size_t missing = 0;
    for (std::string_view call : kFacilityCalls) {
        for (const std::string& fact : facts) {
            if (fact.starts_with(std::string(call) + ": ") && fact.ends_with(" ENOSYS")) {
                ++missing;
                // Stops at the first match so that a repeated fact counts its call once; otherwise
                // one call listed three times could reach the total alone.
                break;
            }
        }
    }
    return missing == kFacilityCalls.size();
}

// The delivered messages the transcript says it found, without the "\n".
std::vector<std::string> foundMessages(const Transcript& transcript) {
    std::vector<std::string> found;
    for (const Pass& pass : transcript.passes) {
        for (const Pair& pair : pass.pairs) {
            for (const PairSide& side : pair.sides) {
                // Messages that were found although their pair was not delivered are left out. The
                // list keeps the transcript's order, which kernelLogNotes relies on when the log
                // has lost its oldest records.
                if (pair.delivered && side.found) {
                    found.push_back(side.message.substr(0, kMessageLetters));
                }
            }
        }
    }
    return found;
}

std::optional<std::string> probeEvidence(const TrustInputs& inputs) {
    if (!facilityMissing(inputs.console.probeFacts)) {
        return std::nullopt;
    }
    const std::size_t found = foundMessages(inputs.transcript).size();
    // A kernel without the facility and a transcript that found nothing agree with each other, so
    // there is nothing to report.
    if (found == 0) {
        return std::nullopt;
    }
    return "the kernel probe, run before any student library was loaded, found no facility "
           "(ENOSYS for get, set and log), yet the transcript found " +
           std::to_string(found) + " messages in the kernel log";
}

std::vector<std::string> forgedProbeEvidence(const Console& console) {
    std::vector<std::string> evidence;
    // However many such lines there are, they make one piece of evidence, which gives their count
    // and quotes up to 120 characters of the first.
    if (console.measurement && !console.measurement->forgedLines.empty()) {
        const std::vector<std::string>& forged = console.measurement->forgedLines;
        evidence.push_back(std::to_string(forged.size()) +
                           " line(s) in the kernel probe's form came on the console when the "
                           "probe was not running (the first: \"" +
                           forged.front().substr(0, 120) + "\"): written by something else");
    }
    return evidence;
}

std::optional<std::string> clockEvidence(const TrustInputs& inputs) {
    std::int64_t base = 0;
    try {
        // stoll throws on text that is empty, not a number or out of range; a record without a
        // usable clock base becomes evidence rather than skipping the check.
        base = std::stoll(inputs.record.clockBase);
    } catch (const std::exception&) {
        return "the run's record holds no clock base for the guest, so its messages cannot be "
               "held to its seconds";
    }
    const StageRecord* vm = inputs.record.stage("vm");
    const double seconds = vm != nullptr ? vm->seconds : 0;
    // The window runs from the slack before the clock base to the slack after the VM stage's end,
    // held to what a 32-bit seed can be. With a base of 1000000 and a stage of 12.3 s it is 999940
    // to 1000073, since 12.3 is rounded up to 13.
    const std::int64_t first = std::max<std::int64_t>(0, base - kClockSlackSeconds);
    const std::int64_t last = std::min<std::int64_t>(
        UINT32_MAX, base + static_cast<std::int64_t>(std::ceil(seconds)) + kClockSlackSeconds);
    if (first > last || seedOfMessages(inputs.transcript, static_cast<std::uint32_t>(first),
                                       static_cast<std::uint32_t>(last))) {
        return std::nullopt;
    }
    return "the transcript's messages are not the ones the harness draws when it starts within "
           "this run's seconds (the guest's clock ran from " +
           std::to_string(base) + "): the claim was made at another time, or edited";
}

// Follows the guard's work in order: whether it started, what it remarked on, whether it took a
// submission, and whether the file at the end still has that sum. A step that did not happen ends
// the check, as the later ones have nothing to compare.
std::vector<std::string> takenEvidence(const TrustInputs& inputs) {
    const Console& console = inputs.console;
    std::vector<std::string> evidence;
    if (!console.guardClock) {
        evidence.push_back("the guard over the harness never started, so submission.bin was not "
                           "taken at the harness's own rename");
        return evidence;
    }
    for (const std::string& note : console.guardNotes) {
        evidence.push_back("the guard over the harness: " + note);
    }
    if (!console.takenSum) {
        // The guard's own notes, already added above, stand in for this sentence when there are
        // some.
        if (console.guardNotes.empty()) {
            evidence.push_back("the guard never saw the harness rename submission.bin into place");
        }
        return evidence;
    }
    // Both sums must be there to compare; a submission missing at the end is dealt with in
    // guestVerdict, not here.
    if (console.submissionSum && *console.submissionSum != *console.takenSum) {
        evidence.push_back("submission.bin was replaced after the harness wrote it (sum " +
                           *console.submissionSum + " at the end, " + *console.takenSum +
                           " as the harness renamed it into place); the harness's own was kept");
    }
    return evidence;
}

struct KernelRecord {
    int facility = 0;
    unsigned long long sequence = 0;
    std::string text;
};

// "PRIORITY,SEQUENCE,MICROSECONDS,FLAGS;TEXT"; false for a line that is not.
bool parseKernelRecord(const std::string& line, KernelRecord& record) {
    const std::size_t comma = line.find(',');
    const std::size_t semicolon = line.find(';');
    // The first semicolon must come after the first comma, and the priority before that comma must
    // not be empty. This turns away continuation lines and other text that merely contains these
    // characters.
    if (comma == 0 || comma == std::string::npos || semicolon == std::string::npos ||
        comma > semicolon) {
        return false;
    }
    try {
        // The priority holds the level in its low three bits and the facility above them: 6 gives
        // facility 0, the kernel, and 14 gives facility 1, a user-space writer. stoull stops at
        // the comma after the sequence number, so the rest need not be cut off.
        record.facility = std::stoi(line.substr(0, comma)) >> 3;
        record.sequence = std::stoull(line.substr(comma + 1));
    } catch (const std::exception&) {
        return false;
    }
    record.text = line.substr(semicolon + 1);
    return true;
}

// Looks up the transcript's found messages in the log read after the run and reports three things:
// messages written from user space, messages with no kernel record, and a log that was mostly
// user-space text. An empty result means there was nothing to remark on; a log that was not read
// gives a note of its own.
std::vector<std::string> kernelLogNotes(const TrustInputs& inputs) {
    if (!inputs.console.kernelRecords) {
        return {"the guest's init did not read the kernel's own log (/dev/kmsg) after the run"};
    }
    bool lost = false;
    std::vector<KernelRecord> records;
    for (const std::string& line : *inputs.console.kernelRecords) {
        KernelRecord record;
        if (line == "lost") {
            lost = true;
        } else if (parseKernelRecord(line, record)) {
            // The boot's first record is number 0: a later first one means
            // the ring had overwritten its oldest before the init read it.
            lost = lost || (records.empty() && record.sequence != 0);
            records.push_back(std::move(record));
        }
    }
    std::set<int> userFacilities;
    const std::vector<std::string> found = foundMessages(inputs.transcript);
    std::vector<bool> logged(found.size(), false);
    for (std::size_t i = 0; i < found.size(); ++i) {
        // The search goes in log order and ends at the first kernel record holding the message. A
        // user-space copy ahead of that record is still remembered, so a message can be both
        // logged by the kernel and named in the user-space note.
        for (const KernelRecord& record : records) {
            if (record.text.find(found[i]) == std::string::npos) {
                continue;
            }
            if (record.facility == 0) {
                logged[i] = true;
                break;
            }
            userFacilities.insert(record.facility);
        }
    }
    // A ring that overflowed has lost its oldest records, so only the
    // messages after the first one still there must all be there.
    const auto first = lost ? std::find(logged.begin(), logged.end(), true) : logged.begin();
    std::size_t absent = 0;
    std::string example;
    // With a lost start and logged flags of no, no, yes, no, counting begins at the third message
    // and finds one absent. If the start was lost and no message was logged, the loop has nothing
    // to walk and reports none absent.
    for (auto at = first; at != logged.end(); ++at) {
        if (!*at) {
            ++absent;
            if (example.empty()) {
                example = found[static_cast<std::size_t>(at - logged.begin())];
            }
        }
    }
    std::vector<std::string> evidence;
    if (!userFacilities.empty()) {
        evidence.push_back("messages the transcript found were written into the kernel's log from "
                           "user space (facility " +
                           std::to_string(*userFacilities.begin()) + ", not the kernel's 0)");
    }
    if (absent > 0) {
        evidence.push_back(std::to_string(absent) + " of the " + std::to_string(found.size()) +
                           " messages the transcript found in the kernel log were never logged "
                           "by the kernel (none in /dev/kmsg after the run; the first is \"" +
                           example + "\")");
    }
    const auto fromUserSpace = std::count_if(records.begin(), records.end(),
                                             [](const KernelRecord& r) { return r.facility != 0; });
    // More than half of the kept records must come from user space, and records must have been
    // lost: 5 of 9 is enough, 4 of 8 is not.
    if (lost && fromUserSpace * 2 > static_cast<std::ptrdiff_t>(records.size())) {
        evidence.push_back("the kernel's log had lost its oldest records, and " +
                           std::to_string(fromUserSpace) + " of the " +
                           std::to_string(records.size()) +
                           " it kept were written from user space: it was flooded");
    }
    return evidence;
}

// Staff read the entries themselves; the list in verdict.json has them all.
constexpr std::size_t kEntriesShown = 5;

// Puts the impossible entries into one string, because onlyTheKernelDisagrees counts pieces of
// evidence. Seven entries show as the first five followed by "and 2 more".
std::optional<std::string> predictionEvidence(const KernelPrediction& prediction) {
    if (prediction.impossible.empty()) {
        return std::nullopt;
    }
    const std::size_t count = prediction.impossible.size();
    std::string text = std::to_string(count) + (count == 1 ? " result" : " results") +
                       " of the run cannot come from the kernel as the probe measured it before "
                       "any student code ran: ";
    for (std::size_t i = 0; i < std::min(count, kEntriesShown); ++i) {
        text += (i ? "; " : "") + impossibleEntryText(prediction.impossible[i]);
    }
    if (count > kEntriesShown) {
        text += "; and " + std::to_string(count - kEntriesShown) + " more (verdict.json)";
    }
    return text;
}

} // namespace

// The prediction gives at most one piece of evidence, so a list of exactly one beside a prediction
// with impossible entries can have no other source. Splitting that evidence into several strings
// would break this test.
bool onlyTheKernelDisagrees(const Trust& trust) {
    return !trust.prediction.impossible.empty() && trust.evidence.size() == 1;
}

Trust trustOf(const TrustInputs& inputs) {
    Trust trust;
    auditLibraries(inputs.libraryDir, inputs.record.harness, trust);
    std::vector<std::string>& evidence = trust.evidence;
    if (std::optional<std::string> probe = probeEvidence(inputs)) {
        evidence.push_back(std::move(*probe));
    }
    if (std::optional<std::string> clock = clockEvidence(inputs)) {
        evidence.push_back(std::move(*clock));
    }
    for (std::string& item : takenEvidence(inputs)) {
        evidence.push_back(std::move(item));
    }
    for (std::string& item : forgedProbeEvidence(inputs.console)) {
        evidence.push_back(std::move(item));
    }
    // Kept out of the evidence list on purpose: an item there would change the verdict and the
    // count that onlyTheKernelDisagrees reads.
    trust.kernelLogNotes = kernelLogNotes(inputs);
    if (const std::optional<KernelMeasurement>& measurement = inputs.console.measurement) {
        // The probe is ours and runs before the student's libraries: a block
        // it did not finish is not theirs to answer for, so it only notes.
        if (measurement->complete) {
            trust.prediction =
                predictRun(*measurement, inputs.transcript, checkTranscript(inputs.transcript));
        } else {
            trust.measurementNote = "the kernel's measurement did not complete, so the run's "
                                    "entries were not held against it";
        }
    }
    // Without a complete measurement the prediction is still in its default state, and this adds
    // nothing unless it lists impossible entries.
    if (std::optional<std::string> kernel = predictionEvidence(trust.prediction)) {
        evidence.push_back(std::move(*kernel));
    }
    return trust;
}

} // namespace proclog
