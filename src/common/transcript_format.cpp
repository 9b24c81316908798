/*
 * Builds the transcript lines that vary with a number, an identity or a channel.
 */
#include "common/transcript_format.h"

namespace proclog::format {

std::string setCaseHead(std::int32_t level) {
    return "-- 1. Set level to " + std::to_string(level) + " as ";
}

std::string_view setCaseIdentity(bool asSuperuser) {
    return asSuperuser ? "superuser. --\n" : "non-superuser. --\n";
}

std::string trialLine(int trial) {
    return "\t\t-- Trial " + std::to_string(trial) + " -- \n";
}

// Any channel other than the library side gets the syscall line, so an unexpected value still
// yields a line.
std::string_view logChannelLine(Channel channel) {
    return channel == kLibrarySide ? kViaLibrary : kViaSyscall;
}

std::string_view levelChannelLine(Channel channel) {
    return channel == kLibrarySide ? kViaLibrary : kViaHarness;
}

std::string numberLine(std::string_view head, std::int64_t value) {
    return std::string(head) + std::to_string(value) + "\n";
}

} // namespace proclog::format
