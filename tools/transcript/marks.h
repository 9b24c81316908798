// Marks as a course reads them: per side a sum out of 277, the course's total
// out of 554, a percentage; and a verdict that says what it means.
#pragma once

#include <optional>
#include <string>

#include "transcript/check.h"
#include "transcript/transcript.h"

namespace proclog {

inline constexpr int kBestTotal = 2 * kBestSum;
using SideTallies = PerSide<std::optional<Tally>>;

// The course's points: both sums; a side without a tally gives nothing.
int totalPoints(const SideTallies& tallies);
double percentOf(int points, int maximum = kBestTotal);

// "241/277 (87.0%)", "-/277" when unknown.
std::string pointsText(const std::optional<int>& points, int maximum);
// "library 241/277 (87.0%)", "harness -/277" when unknown.
std::string sideMarksText(Side side, const std::optional<Tally>& tally);
// "total 338/554 (61.0%)", "total -/554" when the submission did not open.
std::string totalMarksText(const SideTallies& tallies);
// "library 241/277 (87.0%), harness 97/277 (35.0%), total 338/554 (61.0%)"
std::string marksText(const SideTallies& tallies);
// "61.0%", and "61.0" where a column says what the number is.
std::string percentText(double percent);
std::string percentNumber(double percent);

// Whether the marks are full is one question, whether the transcript's lines
// agree with its tallies another: "consistent" alone never reads as "passed".
enum class Verdict { FullMarks, MarksLost, Inconsistent, NotOpened };
// "full marks", "marks lost", "inconsistent transcript", "not opened".
const char* verdictWords(Verdict verdict);
// "full-marks", "marks-lost", "inconsistent", "not-opened": for machines.
const char* verdictKey(Verdict verdict);
Verdict verdictOf(bool opened, bool consistent, const SideTallies& tallies);

} // namespace proclog
