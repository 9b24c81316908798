// grade_bench_corpus OUT COUNT TRANSCRIPT...
// Writes COUNT submission folders OUT/sNNNN, each the next transcript sealed
// under its own patch, and OUT.keys with "NAME KEYHEX" per folder for the
// reference loop, which then needs no hashing of its own.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "seal/seal.h"

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string readAll(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

void writeAll(const std::filesystem::path& path, const std::string& content) {
    std::ofstream stream(path, std::ios::binary);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace

int main(int argc, char** argv) {
    // At least one transcript is required here, which also keeps the modulo by transcripts.size()
    // below from dividing by zero.
    if (argc < 4) {
        std::cerr << "usage: grade_bench_corpus OUT COUNT TRANSCRIPT...\n";
        return 64;
    }
    const std::filesystem::path out = argv[1];
    const int count = std::stoi(argv[2]);
    std::vector<std::string> transcripts;
    for (int i = 3; i < argc; ++i) {
        transcripts.push_back(readAll(argv[i]));
    }
    // Opened before the loop creates OUT, and placed beside it, so OUT's parent directory has to
    // exist already.
    std::ofstream keys(out.string() + ".keys");
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%04d", i);
        const std::filesystem::path folder = out / name / "PATCH_HERE";
        std::filesystem::create_directories(folder);
        // The submission number is the one part that differs, so each folder's key is derived from
        // a different text.
        const std::string patch =
            "--- a/kernel/proc_log.c\n+++ b/kernel/proc_log.c\n@@ submission " + std::to_string(i) +
            " @@\n";
        const proclog::SubmissionKey key = proclog::deriveSubmissionKey(patch);
        writeAll(folder / "p1.diff", patch);
        // Transcripts are handed out in rotation: with three of them, s0004 gets index 4 % 3 = 1,
        // the second one.
        writeAll(out / name / "submission.bin",
                 proclog::sealReport(transcripts[static_cast<std::size_t>(i) % transcripts.size()],
                                     key.data(), proclog::kSubmissionKeyLength,
                                     proclog::kSubmissionIv.data()));
        keys << name << ' ';
        for (const std::uint8_t byte : key) {
            // Two digits and the terminator; %02x keeps the leading zero, so a byte of 10 becomes
            // "0a" and every key has the same width.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            keys << hex;
        }
        keys << '\n';
    }
    return 0;
}
