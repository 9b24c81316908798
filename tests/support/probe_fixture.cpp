/*
 * Runs the probe program in a scratch directory and turns the simulator's event file into JSON
 * values. runProbe reads the events before it returns, since the directory and the file in it go
 * away with the local ScratchDir.
 */
#include "probe_fixture.h"

#include <cstdio>
#include <fstream>

#include "harness_fixture.h"

namespace proclog::testing {

namespace fs = std::filesystem;

std::vector<nlohmann::json> ProbeRun::eventsOf(const std::string& kind) const {
    std::vector<nlohmann::json> matching;
    for (const nlohmann::json& event : events) {
        // The default "" lets an event without the key be passed over instead of throwing.
        if (event.value("event", "") == kind) {
            matching.push_back(event);
        }
    }
    return matching;
}

std::vector<nlohmann::json> readJsonLines(std::istream& in) {
    std::vector<nlohmann::json> documents;
    for (std::string line; std::getline(in, line);) {
        nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
        // Tries later and later pieces from the right. In {"a{"b":{"c":1}} the last brace gives
        // {"c":1}}, which does not parse, and the one before it gives {"b":{"c":1}}, which is
        // kept. Position 0 is the whole line, already tried.
        for (std::size_t start = line.rfind('{');
             document.is_discarded() && start != 0 && start != std::string::npos;
             start = line.rfind('{', start - 1)) {
            document = nlohmann::json::parse(line.substr(start), nullptr, false);
        }
        if (!document.is_discarded()) {
            documents.push_back(std::move(document));
        }
    }
    return documents;
}

ProbeRun runProbe(const std::vector<std::string>& args, const std::string& faults) {
    ScratchDir dir;
    std::vector<std::string> argv = {buildPath("channel_probe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path eventFile = dir.path() / "events.jsonl";
    ProbeRun run;
    run.process = runProcess(argv, dir.path(), simulatorEnvironment(faults, eventFile.string()),
                             std::chrono::seconds(60));
    // probePid stays 0 when the output does not begin in this form.
    std::sscanf(run.process.out.c_str(), "probe %d", &run.probePid);
    std::ifstream in(eventFile);
    run.events = readJsonLines(in);
    return run;
}

} // namespace proclog::testing
