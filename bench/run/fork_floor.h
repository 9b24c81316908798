#pragma once

namespace proclog::bench {

// Log children of both sides plus the harness-side set and get children.
inline constexpr int kChildrenPerRun = 128 + 9 + 8 * 3;

// Seconds for the run's process model alone: the two header commands and
// kChildrenPerRun fork-and-wait round trips of children that do nothing.
double forkFloorSeconds();

} // namespace proclog::bench
