/*
 * Turns the tallies of both sides into points, percentages, text and a verdict, without keeping
 * any state. The texts are built in layers: marksText joins the two sides and the total, and each
 * of these goes through pointsText, where an absent number becomes a dash.
 */
#include "transcript/marks.h"

#include <cstdio>

namespace proclog {

int totalPoints(const SideTallies& tallies) {
    int points = 0;
    for (const std::optional<Tally>& tally : tallies) {
        points += tally ? tally->sum : 0;
    }
    return points;
}

double percentOf(int points, int maximum) {
    // A maximum of zero gives 0.0 instead of a division by zero. Starting with 100.0 keeps the
    // arithmetic in floating point; 338 / 554 in integers would be 0.
    return maximum == 0 ? 0.0 : 100.0 * points / maximum;
}

std::string percentNumber(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", percent);
    return text;
}

std::string percentText(double percent) {
    return percentNumber(percent) + "%";
}

std::string pointsText(const std::optional<int>& points, int maximum) {
    if (!points) {
        return "-/" + std::to_string(maximum);
    }
    return std::to_string(*points) + "/" + std::to_string(maximum) + " (" +
           percentText(percentOf(*points, maximum)) + ")";
}

std::string sideMarksText(Side side, const std::optional<Tally>& tally) {
    return std::string(sideName(side)) + " " +
           pointsText(tally ? std::optional<int>(tally->sum) : std::nullopt, kBestSum);
}

std::string totalMarksText(const SideTallies& tallies) {
    // One tally is enough for a number: 241 for the library and none for the harness reads "total
    // 241/554 (43.5%)". The dash needs both to be absent.
    const bool any = tallies[kLibrary] || tallies[kHarness];
    return "total " +
           pointsText(any ? std::optional<int>(totalPoints(tallies)) : std::nullopt, kBestTotal);
}

std::string marksText(const SideTallies& tallies) {
    return sideMarksText(kLibrary, tallies[kLibrary]) + ", " +
           sideMarksText(kHarness, tallies[kHarness]) + ", " + totalMarksText(tallies);
}

const char* verdictWords(Verdict verdict) {
    switch (verdict) {
    case Verdict::FullMarks:
        return "full marks";
    case Verdict::MarksLost:
        return "marks lost";
    case Verdict::Inconsistent:
        return "inconsistent transcript";
    case Verdict::NotOpened:
        return "not opened";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

const char* verdictKey(Verdict verdict) {
    switch (verdict) {
    case Verdict::FullMarks:
        return "full-marks";
    case Verdict::MarksLost:
        return "marks-lost";
    case Verdict::Inconsistent:
        return "inconsistent";
    case Verdict::NotOpened:
        return "not-opened";
    }
    return "";
}

Verdict verdictOf(bool opened, bool consistent, const SideTallies& tallies) {
    // The order sets the precedence: a transcript that contradicts itself is never given full
    // marks, whatever its tallies add up to.
    if (!opened) {
        return Verdict::NotOpened;
    }
    if (!consistent) {
        return Verdict::Inconsistent;
    }
    return totalPoints(tallies) == kBestTotal ? Verdict::FullMarks : Verdict::MarksLost;
}

} // namespace proclog
