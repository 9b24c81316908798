// What our own probe measured of the kernel under test, before any of the
// student's code was loaded in the guest: the calls it found, and how the
// kernel delivers, suppresses and refuses, from raw system calls alone and
// the probe's own reads of the kernel log. No decoding by the student's
// connector enters it, so nothing the student's libraries do later in the
// guest can change it; every re-run is held against it.
//
// The probe prints it as a block of "vm: probe: " lines on the console,
// closed by "measurement end" (see the probe's source for the grammar):
//   calls: log N set N get N       the numbers used (N is "none" when no
//                                  call of that kind was found)
//   calls from: table|behaviour    how the host or the probe told them apart
//   exists: log yes|no set yes|no get yes|no   ENOSYS is "no"
//   delivery at level C: PATTERN   C = 0..7, set raw as root first
//   delivery after set L as uid 1000 (level was B): PATTERN
//   delivery after set L (level was B): PATTERN   L = 8 and L = -1, as root
//   measurement end
// PATTERN has one character per message level 0..7: 'D' the message was in
// the kernel log as a kernel record, 'S' it was not, '?' two tries of the
// same case disagreed (the kernel decides it by chance).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace proclog {

inline constexpr int kMeasuredLevels = 8;

// One message level's fate at some current level.
enum class Delivery { Delivered, Suppressed, ByChance };

using DeliveryPattern = std::array<Delivery, kMeasuredLevels>;

struct KernelMeasurement {
    // The block was there and ended with its end line before any student
    // code ran; a measurement that is not complete decides nothing.
    bool complete = false;
    std::optional<long> logCall, setCall, getCall;
    bool callsFromTable = false;
    bool logExists = false, setExists = false, getExists = false;
    // deliveryAt[C]: after a raw set of C as root; absent when not measured.
    std::array<std::optional<DeliveryPattern>, kMeasuredLevels> deliveryAt;
    // The level in force before each refusal case, and the pattern after
    // the attempt: the same pattern as at `levelBefore` means refused.
    int levelBefore = -1;
    std::optional<DeliveryPattern> afterUserSet;  // set 7 as uid 1000
    std::optional<DeliveryPattern> afterSetAbove; // set 8 as root
    std::optional<DeliveryPattern> afterSetBelow; // set -1 as root
    // Lines in the probe's form that came after the block had ended (or a
    // second block): written by something other than the probe.
    std::vector<std::string> forgedLines;
};

// A pattern as the probe prints it ("DDDSSSSS").
std::string patternText(const DeliveryPattern& pattern);

// The measurement from the console's cleaned lines.
KernelMeasurement readMeasurement(const std::vector<std::string>& consoleLines);

// The console's "vm: probe: " lines, without the prefix, sorted by whether
// the probe wrote them: only the unbroken run of them that follows the
// init's "vm: stage probe" line is the probe's (its facts, then its
// measurement block up to its end line); any other is forged.
struct ProbeLines {
    std::vector<std::string> facts;
    std::vector<std::string> measurement; // from "calls: " to "measurement end"
    std::vector<std::string> forged;
};
ProbeLines probeLinesOf(const std::vector<std::string>& consoleLines);

// The probe's own output (as the simulator's reference answers hold it)
// without its measurement block: the facts alone.
std::vector<std::string> factsOfProbeOutput(const std::vector<std::string>& output);

} // namespace proclog
