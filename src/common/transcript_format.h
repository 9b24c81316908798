// Every fixed text of the transcript. The harness writes its lines with these
// and the grader's reader reads by the same ones, so a line is spelt once.
// Texts that end in "\n" are whole lines; the others head a line whose rest
// (a number, a message, a record, command output) follows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/types.h"

namespace proclog::format {

// Header: each head, the command's output exactly as captured, "\n".
inline constexpr std::string_view kKbuildHead = "kbuild: ";
inline constexpr std::string_view kKsumHead = "ksum: ";
inline constexpr std::string_view kKbuildCommand = "uname -v";
inline constexpr std::string_view kKsumCommand = "cksum /mnt/sysroot/boot/vmlinuz";

// Level tests.
inline constexpr std::string_view kLevelHeader = "-- Testing Get & Set Level -- \n";
inline constexpr std::string_view kInvokeSetLevel = " -- Invoking Set Level -- \n";
inline constexpr std::string_view kInvokeGetLevel = " -- Invoking Get Level -- \n";
inline constexpr std::string_view kLevelOutcomeHead = "\tReturned: ";

// Call channels.
inline constexpr std::string_view kInvokeProcLog = " -- Invoking Proc Log call -- \n";
inline constexpr std::string_view kViaLibrary = "\tvia library\n";
inline constexpr std::string_view kViaSyscall = "\tvia syscall interface\n"; // log calls
inline constexpr std::string_view kViaHarness = "\tvia harness\n";           // level calls
inline constexpr std::string_view kLogLevelHead = "\t\tlevel:";
inline constexpr std::string_view kChildFinishedHead = "\tchild finished with return code: ";

// Delivery tests. A delivered message is written right after its head and
// ends the line with its own "\n"; a suppressed pair's line has no message.
inline constexpr std::string_view kLogMessageHead = "-- Log message ";
inline constexpr std::string_view kSuppressedPair = "-- Log message -- \n";
inline constexpr std::string_view kLogOutcomeHead = "\treturned: ";
inline constexpr std::string_view kChecking = "\t-- Checking for message -- \n";
inline constexpr std::string_view kFoundHead = "\t\t -- FOUND:  "; // then the record
inline constexpr std::string_view kScoreHead = "\t\t -- Score:  "; // after the record
inline constexpr std::string_view kTrialFailed = "\t\t-- Trial Failed -- \n";
inline constexpr std::string_view kNotFound = "\t\t Did not find message -- \n";
inline constexpr std::string_view kLeakedHead = "\t\tFound: "; // then the record and "\n"

// Tallies: head, sum, separator, count, "\n"; library side first.
inline constexpr std::array<std::string_view, 2> kTallyHeads = {"LIB RES: ", "HAR RES: "};
inline constexpr std::string_view kTallySeparator = " : ";

// "-- 1. Set level to 8 as " and "superuser. --\n": one line, written in two
// pieces because the identity switch comes between them.
std::string setCaseHead(std::int32_t level);
std::string_view setCaseIdentity(bool asSuperuser);

// "\t\t-- Trial 3 -- \n".
std::string trialLine(int trial);

// The channel line of a log call and of a level call.
std::string_view logChannelLine(Channel channel);
std::string_view levelChannelLine(Channel channel);

// A head, the value in signed decimal, "\n".
std::string numberLine(std::string_view head, std::int64_t value);

} // namespace proclog::format
