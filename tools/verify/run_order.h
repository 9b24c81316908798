// The order in which the students that need a re-run are taken.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace proclog {

// `tables[i]` is what student i's patch changes in the table of the kernel
// ("" when it leaves it alone). A table unlike the base's has the first of
// its students build the base the others start from, the longest build of
// all; so the first student of each table goes first. Next come the
// students whose patch changes a header of the kernel (`headers[i]`), whose builds are
// the next longest (every file that includes it is compiled again) and
// would otherwise end the class alone; then the students whose patch
// leaves the table alone, then the others of each table, the most common
// table (most likely the base's own, that of the reference patch) first,
// so that few wait for a base still being built. Ties keep the students'
// order. Returns the students' indices in that order.
std::vector<std::size_t> runOrder(const std::vector<std::string>& tables,
                                  const std::vector<bool>& headers);

} // namespace proclog
