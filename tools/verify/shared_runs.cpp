/*
 * Compares the opened claims and re-built kernels of a class with one another and records the
 * findings in the students' results. One pass maps kernel images back to the students they were
 * built for; the other groups claims by the digest of their text and looks for the one holder
 * whose own re-run backs the claim. Results, claims and patches are parallel vectors: index i is
 * the same student in each. The second pass reads comparisons that must already be filled in, and
 * takes an empty verdict to mean a re-run that completed and is not yet decided.
 */
#include "verify/shared_runs.h"

#include <algorithm>
#include <map>

#include "class/student_groups.h"
#include "seal/seal.h"

namespace proclog {

namespace {

std::vector<std::string> namesOf(const std::vector<StudentResult>& results) {
    std::vector<std::string> names;
    for (const StudentResult& result : results) {
        names.push_back(result.name);
    }
    return names;
}

// The student's re-run completed and matches the claim entry for entry,
// level tests and tallies included; the header is weighed apart.
bool reproduces(const StudentResult& result) {
    const Comparison& comparison = result.comparison;
    // The verdict must still be empty here, so this has to run before completed re-runs are given
    // their final verdicts; a student already marked verified would no longer count. Differing
    // entries are tolerated when they are marked nondeterministic, and a comparison without
    // differing entries passes too.
    return result.verdict.empty() && comparison.claimProblems.empty() &&
           comparison.tallyDifferences.empty() && comparison.levelDifferences.empty() &&
           std::all_of(comparison.entries.begin(), comparison.entries.end(),
                       [](const EntryDifference& entry) { return entry.nondeterministic; });
}

// What the claim's ksum: says of a holder whose kernel reproduces it.
enum class KsumEvidence {
    OwnKernel, // the image of the holder's own re-built kernel
    Unchecked, // the image of no kernel built here: it cannot be checked
    Against,   // another kernel built here, or no kernel at all
};

KsumEvidence ksumEvidence(const StudentResult& result, const OpenedClaim& claim,
                          const std::vector<OpenedClaim>& claims) {
    const Comparison& comparison = result.comparison;
    // Two empty optionals compare equal, so presence is tested first; otherwise a claim and a
    // re-run that both lack a ksum: would pass as OwnKernel.
    if (claim.ksum && claim.ksum == claim.rerunKsum && comparison.headerFlags.empty()) {
        return KsumEvidence::OwnKernel;
    }
    // True without flags as well. A flag about anything but the image means the header is wrong in
    // a way that an unusual kernel build does not explain.
    const bool onlyTheImage =
        std::all_of(comparison.headerFlags.begin(), comparison.headerFlags.end(),
                    [&](const std::string& flag) { return flag == comparison.imageFlag; });
    // The search includes the holder itself: a claim that names its own kernel but carries header
    // flags is found here and ends as Against, not as Unchecked.
    const bool builtHere = std::any_of(claims.begin(), claims.end(), [&](const OpenedClaim& other) {
        return other.rerunKsum && other.rerunKsum == claim.ksum;
    });
    return claim.ksum && onlyTheImage && !builtHere ? KsumEvidence::Unchecked
                                                    : KsumEvidence::Against;
}

struct Source {
    // Position in the class's results, not within the group of holders.
    std::size_t index = 0;
    KsumEvidence evidence = KsumEvidence::Against;
};

// Picks the source only when the evidence singles out one holder. With A OwnKernel, B Unchecked
// and C Against, all reproducing, A is returned. With A and B both OwnKernel, or with one
// Unchecked beside one Against, the result is empty.
std::optional<Source> sourceOf(const std::vector<StudentResult>& results,
                               const std::vector<OpenedClaim>& claims,
                               const std::vector<std::size_t>& holders) {
    std::vector<Source> reproducing;
    for (const std::size_t i : holders) {
        if (reproduces(results[i])) {
            reproducing.push_back({i, ksumEvidence(results[i], claims[i], claims)});
        }
    }
    std::vector<Source> own;
    std::copy_if(reproducing.begin(), reproducing.end(), std::back_inserter(own),
                 [](const Source& s) { return s.evidence == KsumEvidence::OwnKernel; });
    if (own.size() == 1) {
        return own.front();
    }
    // Without a ksum: to decide, reproducing the run must itself be unique, so this counts all
    // reproducing holders, whatever their evidence. A sole holder that is Against is not accepted
    // either.
    if (own.empty() && reproducing.size() == 1 &&
        reproducing.front().evidence == KsumEvidence::Unchecked) {
        return reproducing.front();
    }
    return std::nullopt;
}

// A holder of another's run whose own kernel did not even complete the
// run: that the claim is not theirs is known all the same.
void holdsAnothersRun(StudentResult& result, const std::string& flag) {
    // The flag is added whatever the verdict. Only a failed re-run has its verdict replaced, since
    // it would otherwise hide the finding; other verdicts, empty ones included, stay as they are.
    result.comparison.headerFlags.push_back(flag);
    if (result.verdict == kRerunFailed) {
        result.verdict = kDiscrepancy;
        result.detail = flag + "; its own re-run failed (" + result.rerunStatus + ")";
    }
}

} // namespace

void flagCopiedHeaders(std::vector<StudentResult>& results, const std::vector<OpenedClaim>& claims,
                       const std::vector<std::string>& patches) {
    const std::vector<std::string> names = namesOf(results);
    // One image may belong to several students, for instance when their patches are identical, so
    // each ksum: keeps a list of indices.
    std::map<std::string, std::vector<std::size_t>> builtFor;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (claims[i].rerunKsum) {
            builtFor[*claims[i].rerunKsum].push_back(i);
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        // A claim that names its own re-built kernel is left alone, even if another student's
        // build gave the same image.
        if (!claims[i].ksum || claims[i].ksum == claims[i].rerunKsum) {
            continue;
        }
        const auto built = builtFor.find(*claims[i].ksum);
        if (built == builtFor.end()) {
            continue;
        }
        std::vector<std::size_t> others;
        for (const std::size_t other : built->second) {
            // Students with the same patch are no evidence of copying. If the named kernel was
            // built for students 0 and 1, and student 1 has the same patch as this one, only
            // student 0 is reported.
            if (patches[other] != patches[i]) {
                others.push_back(other);
            }
        }
        if (!others.empty()) {
            results[i].comparison.headerFlags.push_back(
                "the claim was made on the kernel of another student's patch (" +
                othersText(names, others, i) + ")");
        }
    }
}

void flagSharedClaims(std::vector<StudentResult>& results, const std::vector<OpenedClaim>& claims) {
    const std::vector<std::string> names = namesOf(results);
    std::vector<std::optional<std::string>> digests(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        // A claim that did not open keeps an empty digest, so it has no text to be matched by.
        if (claims[i].text) {
            digests[i] = digestText(*claims[i].text);
        }
    }
    for (const std::vector<std::size_t>& holders : groupByKey(digests)) {
        // Chosen before the loop below adds flags to this group's holders, because the evidence is
        // read from those same header flags.
        const std::optional<Source> source = sourceOf(results, claims, holders);
        for (const std::size_t i : holders) {
            StudentResult& result = results[i];
            Comparison& comparison = result.comparison;
            const std::string others = othersText(names, holders, i);
            if (!source) {
                comparison.headerFlags.push_back("the claim is the same run as the claim of " +
                                                 others +
                                                 "; the tool cannot tell which of them made it");
                continue;
            }
            const std::string sourceName = namesText({names[source->index]});
            const bool checked = source->evidence == KsumEvidence::OwnKernel;
            if (source->index != i) {
                holdsAnothersRun(result, "the claim is " + sourceName + "'s run, " +
                                             (checked ? "made on " + sourceName + "'s own kernel"
                                                      : "which only " + sourceName +
                                                            "'s own kernel reproduces"));
                continue;
            }
            // Verified all the same; the note is its one line.
            if (checked) {
                result.detail = "the same run was also handed in by " + others +
                                "; this claim is the one its own kernel made";
            } else {
                // The erase compares with imageFlag, so the flag may be cleared only afterwards.
                // An Unchecked source has no header flags but this one, so none are left.
                std::erase(comparison.headerFlags, comparison.imageFlag);
                comparison.imageFlag.clear();
                result.detail = "the same run was also handed in by " + others +
                                "; only this student's own kernel reproduces it entry for entry "
                                "(its ksum: could not be checked: the kernel it names was built "
                                "otherwise than verify builds it, as with a course's own "
                                "configuration)";
            }
            comparison.notes.push_back(result.detail);
        }
    }
}

} // namespace proclog
