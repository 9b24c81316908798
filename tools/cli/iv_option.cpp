/*
 * Gives commands one definition of --iv and one parser for its text, so the default and the error
 * message are the same in each.
 */
#include "cli/iv_option.h"

namespace proclog {

void addIvOption(CLI::App& command, std::string& iv) {
    // Needed besides default_str, which sets only what the help shows.
    iv = kSubmissionIvHex;
    command.add_option("--iv", iv, "Initialisation vector, 32 hexadecimal digits")
        ->default_str(kSubmissionIvHex)
        ->type_name("HEX");
}

bool parseIvOption(const std::string& text, SubmissionIv& iv, std::ostream& err) {
    if (parseIvHex(text, iv)) {
        return true;
    }
    err << "proclog-grade: --iv must be 32 hexadecimal digits\n";
    return false;
}

} // namespace proclog
