/*
 * Runs a list of ops in one sim_probe process and turns its two outputs, the JSON lines on stdout
 * and the event log file, into vectors that tests filter by op or by event kind. Both are read
 * into memory before the scratch directory object goes out of scope, so a SimRun stays usable
 * after the run. The exit status is not judged here: a caller checks process before indexing
 * calls, because a probe that stops early leaves fewer entries.
 */
#include "sim_run.h"

#include <cctype>
#include <fstream>

#include "harness_fixture.h"
#include "probe_fixture.h"
#include "proclog_calls.h"

namespace proclog::testing {

namespace fs = std::filesystem;

namespace {

std::vector<nlohmann::json> matching(const std::vector<nlohmann::json>& list, const char* key,
                                     const std::string& value) {
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& entry : list) {
        // An entry without the key counts as "", so it is passed over when a real name is asked
        // for.
        if (entry.value(key, "") == value) {
            found.push_back(entry);
        }
    }
    return found;
}

} // namespace

std::vector<nlohmann::json> SimRun::callsOf(const std::string& op) const {
    return matching(calls, "op", op);
}

std::vector<nlohmann::json> SimRun::eventsOf(const std::string& kind) const {
    return matching(events, "event", kind);
}

SimRun runSim(const std::vector<std::string>& ops, const SimOptions& options,
              const std::string& calls) {
    ScratchDir dir;
    const fs::path events = dir.path() / "events.jsonl";
    std::vector<std::string> argv = {buildPath("tests/testbed/sim_probe").string()};
    argv.insert(argv.end(), ops.begin(), ops.end());
    std::map<std::string, std::string> env = simulatorEnvironment(options.faults, events.string());
    if (!options.preload) {
        env.erase("LD_PRELOAD");
    }
    if (!calls.empty()) {
        env[PROCLOG_CALLS_VARIABLE] = calls;
    }
    SimRun run;
    run.process = runProcess(argv, dir.path(), env, std::chrono::seconds(60));
    std::istringstream out(run.process.out);
    run.calls = readJsonLines(out);
    std::ifstream in(events);
    run.events = readJsonLines(in);
    return run;
}

std::string withoutPrefix(const std::string& record, int tag) {
    const std::string head = "<" + std::to_string(tag) + ">[";
    if (record.rfind(head, 0) != 0) {
        return "";
    }
    std::size_t at = head.size();
    while (at < record.size() && record[at] == ' ') {
        ++at;
    }
    const std::size_t seconds = at;
    while (at < record.size() && std::isdigit(static_cast<unsigned char>(record[at]))) {
        ++at;
    }
    if (at == seconds || at >= record.size() || record[at] != '.') {
        return "";
    }
    const std::size_t micros = ++at;
    while (at < record.size() && std::isdigit(static_cast<unsigned char>(record[at]))) {
        ++at;
    }
    // The kernel pads seconds to five columns, so with the dot and six digits the time is 12
    // characters: "    1.000000" passes, while seconds of six digits give 13 and "".
    if (at - micros != 6 || record.compare(at, 2, "] ") != 0 || at - head.size() != 12) {
        return "";
    }
    return record.substr(at + 2);
}

std::string textOf(const nlohmann::json& call) {
    return call.value("text", "");
}

} // namespace proclog::testing
