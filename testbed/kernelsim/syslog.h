// The kernel's syslog call (klogctl) on the simulated ring buffer. Returns
// the kernel's raw answer: a count, or a negative error number.
#pragma once

#include "fault_modes.h"

namespace proclog::testbed {

inline constexpr int kActionClose = 0;
inline constexpr int kActionOpen = 1;
inline constexpr int kActionRead = 2;
inline constexpr int kActionReadAll = 3;
inline constexpr int kActionReadClear = 4;
inline constexpr int kActionClear = 5;
inline constexpr int kActionSizeUnread = 9;
inline constexpr int kActionSizeBuffer = 10;

long simulatedSyslog(int action, char* buffer, int length, const FaultModes& faults);

} // namespace proclog::testbed
