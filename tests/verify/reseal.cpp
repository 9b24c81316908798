// What a student who edits their transcript does: replaces its tally lines
// with the tallies its entries add up to (so that it checks out again) and
// seals it with the patch's key.
// Usage: verify_reseal PATCH TRANSCRIPT OUT_SUBMISSION
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/tally.h"
#include "seal/seal.h"
#include "transcript/check.h"
#include "transcript/transcript.h"

namespace {

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "Usage: verify_reseal PATCH TRANSCRIPT OUT_SUBMISSION\n";
        return 64;
    }
    const std::string patch = readAll(argv[1]);
    std::string text = readAll(argv[2]);
    const proclog::CheckResult check = proclog::checkTranscript(proclog::readTranscript(text));
    for (const proclog::Side side : proclog::kSides) {
        const std::string name = std::string(proclog::tallyName(side)) + ":";
        const std::size_t at = text.find("\n" + name);
        if (at == std::string::npos || !check.recomputed[side]) {
            std::cerr << "verify_reseal: no " << name << " line to set\n";
            return 1;
        }
        const std::size_t end = text.find('\n', at + 1);
        const std::string line = name + " " + proclog::tallyText(*check.recomputed[side]);
        text.replace(at + 1, (end == std::string::npos ? text.size() : end) - at - 1, line);
    }
    const proclog::SubmissionKey key = proclog::deriveSubmissionKey(patch);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << proclog::sealReport(text, key.data(), proclog::kSubmissionKeyLength,
                               proclog::kSubmissionIv.data());
    return out ? 0 : 1;
}
