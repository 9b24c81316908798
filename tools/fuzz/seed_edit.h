// A fuzz input kept as an edit of a stored run: which run, and which of its
// lines are replaced, inserted or deleted, so that the run is kept once and
// the input stays readable. The grammar:
//
//   # a comment (also any empty line outside a change)
//   from NAME        the run the input is made from, given once, first
//   at N             a change starting at line N (from 1) of that run, then:
//   -TEXT            line as the run reads today; removed
//    TEXT            (a space) line as the run reads today; kept
//   +TEXT            line inserted
//   cut              the input ends here, without its last line feed
//
// TEXT writes a byte as \xHH and a backslash as \\. Each change gives at
// least one line it removes or keeps, and those must read as given: a run
// remade so that an edit no longer fits is an error, not a silently
// different input.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace proclog {

struct SeedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The transcript of a stored run by its name; throws SeedError for none.
using RunLookup = std::function<std::string(const std::string& name)>;

// The input the edit makes. Throws SeedError, naming the edit's line.
std::string applyEdit(std::string_view edit, const RunLookup& runs);

// TEXT with its \xHH and \\ written out as bytes.
std::string unescapeSeedText(std::string_view text);

} // namespace proclog
