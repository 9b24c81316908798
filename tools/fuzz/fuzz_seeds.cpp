// Writes the seeds of one fuzz target into a folder, made from the stored
// runs. Exit status: 0 written, 64 usage error, 65 a run, an edit or a
// listing does not make its seed, 73 the folder cannot be written.
#include <filesystem>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

#include "seeds.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    CLI::App app{"Writes the seeds of a fuzz target, made from the stored runs"};
    std::string target;
    proclog::SeedFolders folders;
    fs::path out;
    app.add_option("target", target, "transcript or class")
        ->required()
        ->check(CLI::IsMember({"transcript", "class"}));
    app.add_option("runs", folders.runs, "The stored runs (tests/grade/data)")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("fuzz", folders.fuzz, "The fuzzers' folder (tools/fuzz)")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("out", out, "The folder the seeds go into")->required();
    app.footer("Exit status: 0 written, 64 usage error, 65 a seed cannot be made, "
               "73 the folder cannot be written");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 64;
    }
    std::vector<proclog::Seed> seeds;
    try {
        seeds =
            target == "class" ? proclog::classSeeds(folders) : proclog::transcriptSeeds(folders);
    } catch (const proclog::SeedError& error) {
        std::cerr << "fuzz_seeds: " << error.what() << '\n';
        return 65;
    }
    std::error_code error;
    fs::create_directories(out, error);
    for (const proclog::Seed& seed : seeds) {
        std::ofstream file(out / seed.name, std::ios::binary | std::ios::trunc);
        file.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
        file.close();
        if (!file) {
            std::cerr << "fuzz_seeds: cannot write " << (out / seed.name).string() << '\n';
            return 73;
        }
    }
    return 0;
}
