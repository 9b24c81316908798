// Comparing a class: an index from fingerprint to the students that hold
// it, so that only students who share something are ever paired.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "similar/fingerprints.h"

namespace proclog::similar {

// One patch, as compared.
struct Author {
    std::string id;     // the student id the class folder gives
    std::string name;   // the folder's or files' name as handed in
    std::string source; // "" for the class compared, else the archive's name
    std::string patch;  // the patch file, for the pages
    std::vector<std::string> problems;
    std::vector<Fingerprint> prints; // winnowed, base code left out
    // Per print: the 64 lines from its first on which its tokens lie, a bit
    // each, and (print, line), sorted, for those further on: a canonical
    // form may join tokens of lines far apart.
    std::vector<std::uint64_t> lineMasks;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> farLines;
    std::string digest; // of the normalised patch; empty when no code
    std::uint32_t addedLines = 0;
    std::vector<std::string> files; // the files the patch adds lines to
    // Per added line, counted over the patch: its file and line number there.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lineRefs;
    // Per added line: the handout's (a blank line or a lone brace when the
    // line before it is), neither the student's own code nor evidence.
    std::vector<bool> handout;
    bool archived() const { return !source.empty(); }
};

// Calls `each(line)` for every added line print `print` of `author` lies on.
// The handout's lines are left out: a k-gram may reach from the student's
// code into them, and they are no one's code.
template <typename Each> void forEachLine(const Author& author, std::uint32_t print, Each each) {
    const auto own = [&](std::uint32_t line) {
        if (line >= author.handout.size() || !author.handout[line]) {
            each(line);
        }
    };
    const std::uint32_t first = author.prints[print].firstLine;
    for (std::uint64_t mask = author.lineMasks[print]; mask != 0; mask &= mask - 1) {
        own(first + static_cast<std::uint32_t>(std::countr_zero(mask)));
    }
    auto far = std::lower_bound(author.farLines.begin(), author.farLines.end(),
                                std::pair<std::uint32_t, std::uint32_t>{print, 0});
    for (; far != author.farLines.end() && far->first == print; ++far) {
        own(far->second);
    }
}

// What the --base patches hand out: their k-grams and their added lines (as
// lineKey), each sorted.
struct Handout {
    std::vector<std::uint64_t> hashes;
    std::vector<std::string> lines;
};

// A line as it is matched against the handout's: without whitespace.
std::string lineKey(std::string_view line);

// Adds what `patch` adds to what is handed out.
void addToHandout(Handout& handout, const ParsedPatch& patch, const WinnowSettings& settings);

// The patch text as an author: parsed, tokenised, winnowed, the handout's
// k-grams left out and its lines marked.
void readAuthorPatch(Author& author, std::string_view patch, const WinnowSettings& settings,
                     const Handout& handout);

struct CompareSettings {
    WinnowSettings winnow;
    // A fingerprint held by more authors than this, or by more than half of
    // them, is what everyone writes: it matches no one. So is a patch handed
    // in whole by that many.
    std::size_t commonLimit = 10;
    double minScore = 0.2; // a pair is reported when either side's score reaches this
    unsigned workers = 1;
};

// Two copies of one code: where it is in each patch.
struct Region {
    std::uint32_t firstA = 0, lastA = 0; // added lines, counted over the patch
    std::uint32_t firstB = 0, lastB = 0;
    std::uint32_t fingerprints = 0;
    // Each fingerprint's lines alike as written too; false when only their
    // canonical forms agree (reordered, a loop or a test rewritten).
    bool textual = true;
};

// One fingerprint both hold: its place in each author's prints.
struct Match {
    std::uint32_t printA = 0, printB = 0;
    bool textual = true; // its lines alike as written too, not only in canonical form
};

struct Pair {
    std::size_t a = 0, b = 0; // authors; a before b in the list
    bool exact = false;       // the same patch but for whitespace
    bool whole = false;       // nearly all of one side's own code in the other
    std::uint32_t shared = 0; // fingerprints both hold
    double weight = 0;        // their rarity, summed
    double scoreA = 0; // the weight both hold over a's (at least the middle patch's), beyond chance
    double scoreB = 0;
    std::uint32_t linesA = 0, linesB = 0; // added lines inside matching regions
    std::uint32_t longest = 0;            // lines of the longest region (the shorter side)
    std::vector<Region> regions;          // in a's order
    std::vector<Match> matches;           // the regions' fingerprints, for the pages
    int cluster = -1;
};

// Authors joined by pairs that reach the report's score (and at least 30%).
struct Cluster {
    std::vector<std::size_t> authors;
    // Every two of them alike: one code handed in by all, a finding of its
    // own however common that makes its fragments.
    bool ring = false;
};

struct Comparison {
    std::size_t commonLimit = 0;         // the limit as applied to this class
    std::size_t commonDropped = 0;       // fingerprints too common to count
    std::vector<std::uint32_t> kept;     // per author: fingerprints that can match
    std::vector<double> held;            // per author: their rarity, summed
    std::vector<std::uint32_t> ownLines; // per author: added lines those fingerprints span
    std::vector<Pair> pairs;             // best first
    std::vector<Cluster> clusters;       // three authors or more, largest first
};

// Pairs every two authors that share a fingerprint not too common, except
// two archived ones; reports those whose score reaches the setting and the
// exact copies, ranked: exact copies, then by the higher score, the lower,
// the fingerprints shared.
Comparison compareAuthors(const std::vector<Author>& authors, const CompareSettings& settings);

} // namespace proclog::similar
