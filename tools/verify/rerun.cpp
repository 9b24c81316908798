/*
 * Turns the files a unit run left in its folder into one Rerun, without reporting errors to the
 * caller: what goes wrong becomes a status and a detail. The facts that hold whatever the outcome
 * (ksum, audit, timings) are gathered first, then verdict.json decides the status. Only a
 * completed run goes on to need its submission, and a completed run whose submission cannot be
 * read or opened is turned into a failure of the machinery.
 */
#include "verify/rerun.h"

#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/bounded_file.h"
#include "submission/open_submission.h"
#include "vm/verdict.h"

namespace proclog {

namespace fs = std::filesystem;

namespace {

// Reads at most 1 MiB. The outcome of the read is dropped, so callers must judge the content
// itself.
std::string smallFile(const fs::path& file) {
    std::string content;
    std::string ignored;
    readBoundedFile(file.string(), 1u << 20, content, ignored);
    return content;
}

std::string firstWord(const fs::path& file) {
    std::istringstream in(smallFile(file));
    std::string word;
    in >> word;
    return word;
}

// The file holds pairs of a name and a number: from "build 212.5 boot 9", the stage "boot" gives
// 9. Reading stops at the first pair that does not parse, and a stage not reached by then gives 0.
double secondsOf(const fs::path& file, std::string_view stage) {
    std::istringstream in(smallFile(file));
    std::string name;
    double seconds = 0;
    while (in >> name >> seconds) {
        if (name == stage) {
            return seconds;
        }
    }
    return 0;
}

} // namespace

Rerun readRerun(const fs::path& unitDir, const std::string& patchContent, const SubmissionIv& iv) {
    Rerun rerun;
    std::string sealed;
    std::string readError;
    const bool read = readBoundedFile((unitDir / "submission.bin").string(), kMaxSubmissionBytes,
                                      sealed, readError);
    const OpenedSubmission opened =
        read ? openSealedText(sealed, patchContent, iv) : OpenedSubmission{};
    if (opened.opened) {
        rerun.ksum = readTranscript(opened.transcript).ksum;
    }
    rerun.auditStatus = firstWord(unitDir / "audit-status");
    rerun.fastPathStale = fs::exists(unitDir / "fast-path-stale");
    rerun.buildSeconds = secondsOf(unitDir / "seconds", "build");
    rerun.bootSeconds = secondsOf(unitDir / "seconds", "boot");
    // With exceptions off, text that is not JSON, empty text included, parses to a discarded
    // value, which the is_object() test below turns down.
    const nlohmann::json verdict =
        nlohmann::json::parse(smallFile(unitDir / "verdict.json"), nullptr, false);
    if (!verdict.is_object() || !verdict.contains("verdict") || !verdict["verdict"].is_string()) {
        rerun.status = vmVerdictName(VmStatus::MachineryFailed);
        rerun.detail = "the re-run left no readable verdict.json";
        return rerun;
    }
    rerun.status = verdict["verdict"].get<std::string>();
    if (const auto isolation = verdict.find("isolation");
        isolation != verdict.end() && isolation->is_string()) {
        rerun.isolation = isolation->get<std::string>();
    }
    rerun.detail = verdict.value("summary", "");
    // The evidence itself: what staff act on.
    if (const auto evidence = verdict.find("evidence");
        evidence != verdict.end() && evidence->is_array()) {
        // A summary "a" with the evidence ["x", 3, "y"] becomes "a; x; y".
        for (const nlohmann::json& item : *evidence) {
            if (item.is_string()) {
                rerun.detail += "; " + item.get<std::string>();
            }
        }
    }
    if (const auto worth = verdict.find("worth"); worth != verdict.end() && worth->is_object()) {
        const nlohmann::json& tallies = verdict.value("tallies", nlohmann::json::object());
        for (const Side side : kSides) {
            const std::string name(sideName(side));
            const nlohmann::json counted =
                tallies.is_object() ? tallies.value(name, nlohmann::json::object()) : nullptr;
            // A side is filled only when both its worth and its count are there: a worth of 40
            // with a count of 12 gives Tally{40, 12}. Otherwise it stays absent, which is not the
            // same as 0 marks. The worth may be negative, the count may not.
            if (tallies.is_object() && worth->contains(name) &&
                (*worth)[name].is_number_integer() && counted.is_object() &&
                counted.contains("count") && counted["count"].is_number_unsigned()) {
                rerun.worth[side] = Tally{(*worth)[name].get<std::int32_t>(),
                                          counted["count"].get<std::uint64_t>()};
            }
        }
    }
    // Tested before the submission is: a kernel that did not build may leave no submission.bin,
    // and must keep its own verdict rather than become a machinery failure.
    const bool completed = rerun.status == vmVerdictName(VmStatus::FullScore) ||
                           rerun.status == vmVerdictName(VmStatus::ScoreNotFull);
    if (!completed) {
        return rerun;
    }
    if (!read) {
        rerun.status = vmVerdictName(VmStatus::MachineryFailed);
        rerun.detail = "the re-run's submission.bin cannot be read: " + readError;
        return rerun;
    }
    if (!opened.opened) {
        rerun.status = vmVerdictName(VmStatus::MachineryFailed);
        rerun.detail = "the re-run's submission does not open: " + opened.error;
        return rerun;
    }
    rerun.transcript = opened.transcript;
    return rerun;
}

bool failedForTheMachinery(const fs::path& unitDir) {
    const nlohmann::json verdict =
        nlohmann::json::parse(smallFile(unitDir / "verdict.json"), nullptr, false);
    if (!verdict.is_object() || !verdict.contains("verdict") || !verdict["verdict"].is_string()) {
        return true;
    }
    // An audit that differs overrides even a full score. A run without an audit-status file gives
    // an empty word and is judged by its verdict alone.
    return verdict["verdict"].get<std::string>() == vmVerdictName(VmStatus::MachineryFailed) ||
           firstWord(unitDir / "audit-status") == "differs";
}

} // namespace proclog
