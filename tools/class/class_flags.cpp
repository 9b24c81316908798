// The integrity signals that compare the submissions of a class.
//
// The harness seeds its message generator with the time in seconds, so two
// honest runs started within the same second draw the same message
// sequence. What such a pair cannot share is what the kernel wrote for each
// message: the records carry the child's process id and a timestamp to the
// microsecond. So a whole sequence in common is only a note unless the
// records are shared too; a sequence shared in part cannot come from one
// seed at all.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "class/batch.h"
#include "class/class_flags.h"
#include "class/student_groups.h"
#include "submission/foreign_key.h"

namespace proclog {

namespace {

std::vector<std::string> namesOf(const std::vector<GradeRow>& rows) {
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const GradeRow& row : rows) {
        names.push_back(row.name);
    }
    return names;
}

void flagGroups(std::vector<GradeRow>& rows, const std::vector<std::string>& names,
                const StudentGroups& groups, const char* flag, const std::string& prefix,
                const std::string& suffix = "") {
    for (const std::vector<std::size_t>& group : groups) {
        for (const std::size_t member : group) {
            rows[member].flags.push_back(
                {flag, prefix + othersText(names, group, member) + suffix, ""});
        }
    }
}

// How many pairs of a class of `runs` are expected to start within one
// second by chance. Runs that are handed in crowd before the deadline: take
// each as started in its last hour with probability 1/2, evenly within it,
// and otherwise spread over days (where pairs in one second are too rare to
// count). A pair then shares its second with probability 1/2 * 1/2 * 1/3600,
// and the class has runs(runs-1)/2 pairs: about 1.4 same-second pairs in a
// class of 200, 35 in one of 1000, and one class of 20 runs in about 76 has one.
double expectedSameSecondPairs(std::size_t runs) {
    const double n = static_cast<double>(runs);
    return n * (n - 1) / 2 / 4 / 3600;
}

std::string baseRateText(std::size_t runs) {
    const double expected = expectedSameSecondPairs(runs);
    std::string chance;
    if (expected >= 1) {
        chance = "about " + std::to_string(static_cast<long>(std::lround(expected))) +
                 " pairs of them start within one second by chance";
    } else if (expected > 0) {
        chance = "one pair starts within one second by chance in about 1 of " +
                 std::to_string(static_cast<long>(std::lround(1 / expected))) + " such classes";
    } else {
        chance = "no pair can";
    }
    return "in a class of " + std::to_string(runs) +
           " runs, each started in the last hour before the deadline with even odds, " + chance;
}

// One prefix of the other: a transcript that leaves the structure is read
// only up to there, and still comes from the seed it started with.
bool sameSequence(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    return common > 0 && std::equal(a.begin(), a.begin() + std::ptrdiff_t(common), b.begin());
}

// The records two transcripts have in common, from each one's sorted
// record hashes: a class of edited copies makes every pair meet here.
std::size_t sharedRecords(const std::vector<std::uint64_t>& a,
                          const std::vector<std::uint64_t>& b) {
    std::size_t shared = 0;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared, ++i, ++j;
        }
    }
    return shared;
}

// Boot jitter lets two honest runs on freshly booted machines, whose
// children get the same process ids, meet in a timestamp now and then; a
// copy keeps nearly all of the records it copied.
bool recordsCopied(std::size_t shared, const GradeRow& a, const GradeRow& b) {
    const std::size_t fewer = std::min(a.recordHashes.size(), b.recordHashes.size());
    return shared > 0 && 2 * shared >= fewer;
}

enum class Sharing { SameSecond, EditedCopy, Spliced };

struct Partner {
    std::size_t row;
    std::size_t messages; // in common
    std::size_t records;  // in common, process id and timestamp alike
};

// `copies[r]`: the rows whose transcript is that of representative r, all
// of them named. `splicedMessages`: how many of the row's messages stand in
// a transcript that shares only part of its sequence.
void flagSharing(GradeRow& row, const std::vector<std::string>& names, Sharing sharing,
                 const std::vector<Partner>& partners, std::size_t runs,
                 const std::vector<GradeRow>& rows,
                 const std::vector<std::vector<std::size_t>>& copies, std::size_t splicedMessages) {
    std::vector<std::string> others;
    std::size_t messages = 0;
    std::size_t records = 0;
    bool ksumsDiffer = false;
    for (const Partner& partner : partners) {
        for (const std::size_t copy : copies[partner.row]) {
            others.push_back(names[copy]);
        }
        messages = std::max(messages, partner.messages);
        records = std::max(records, partner.records);
        ksumsDiffer = ksumsDiffer || rows[partner.row].ksum != row.ksum;
    }
    const std::string who = namesText(others);
    const std::string count = std::to_string(row.messages.size());
    switch (sharing) {
    case Sharing::SameSecond:
        row.flags.push_back(
            {"same-second",
             "its " + count + " random messages are those of " + who + ", in the same order, but " +
                 (records == 0 ? "no record"
                               : "only " + std::to_string(records) + " of its " +
                                     std::to_string(row.recordHashes.size()) + " records") +
                 (records <= 1 ? " shares its" : " share their") +
                 " process id and timestamp with theirs" +
                 (ksumsDiffer ? " and the ksum lines differ" : "") +
                 ": the runs started within the same second (the harness seeds its messages "
                 "with the time in seconds; " +
                 baseRateText(runs) + "), or one is a copy with every record rewritten by hand",
             ""});
        break;
    case Sharing::EditedCopy:
        row.flags.push_back({"edited-copy",
                             "its " + count + " random messages are those of " + who +
                                 ", in the same order, and " + std::to_string(records) +
                                 " of its " + std::to_string(row.recordHashes.size()) +
                                 " records are theirs to the process id and timestamp, while the "
                                 "transcripts differ: one run, edited by hand",
                             ""});
        break;
    case Sharing::Spliced:
        row.flags.push_back(
            {"spliced-messages",
             (partners.size() == 1 ? std::to_string(messages) + " of its " + count +
                                         " random messages stand in the transcript of " + who +
                                         ", but not the whole sequence"
                                   : std::to_string(splicedMessages) + " of its " + count +
                                         " random messages stand in the transcripts of " + who +
                                         ", at most " + std::to_string(messages) + " in any one") +
                 ": a run draws all of its messages from one seed, so of transcripts that "
                 "share only part of a sequence, one joins parts of different runs",
             ""});
        break;
    }
}

// Compares the message sequences and records of distinct transcripts; the
// identical ones are flagged already and share whatever their first shares.
void flagSharedMessages(std::vector<GradeRow>& rows, const std::vector<std::string>& names,
                        const StudentGroups& identical) {
    std::vector<std::size_t> representative(rows.size());
    std::size_t runs = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        representative[i] = i;
        runs += rows[i].opened ? 1u : 0u;
    }
    for (const std::vector<std::size_t>& group : identical) {
        for (std::size_t i = 1; i < group.size(); ++i) {
            representative[group[i]] = group[0];
        }
    }
    std::unordered_map<std::string_view, std::vector<std::size_t>> holders;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (representative[i] != i) {
            continue;
        }
        for (const std::string& message : rows[i].messages) {
            std::vector<std::size_t>& list = holders[message];
            if (list.empty() || list.back() != i) {
                list.push_back(i);
            }
        }
    }
    std::vector<std::vector<std::size_t>> copies(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        copies[representative[i]].push_back(i);
    }
    std::vector<std::vector<std::uint64_t>> records(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (representative[i] == i) {
            records[i] = rows[i].recordHashes;
            std::sort(records[i].begin(), records[i].end());
        }
    }
    std::vector<std::size_t> flagsBefore(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        flagsBefore[i] = rows[i].flags.size();
        if (representative[i] != i) {
            continue;
        }
        std::map<std::size_t, std::size_t> shared; // other row -> messages in common
        for (const std::string& message : rows[i].messages) {
            for (const std::size_t other : holders[message]) {
                if (other != i) {
                    ++shared[other];
                }
            }
        }
        std::map<Sharing, std::vector<Partner>> partners;
        for (const auto& [other, count] : shared) {
            const std::size_t alike = sharedRecords(records[i], records[other]);
            const Sharing sharing =
                !sameSequence(rows[i].messages, rows[other].messages) ? Sharing::Spliced
                : recordsCopied(alike, rows[i], rows[other])          ? Sharing::EditedCopy
                                                                      : Sharing::SameSecond;
            partners[sharing].push_back({other, count, alike});
        }
        std::size_t splicedMessages = 0; // in the transcript of any spliced partner
        if (const auto spliced = partners.find(Sharing::Spliced); spliced != partners.end()) {
            std::set<std::size_t> others;
            for (const Partner& partner : spliced->second) {
                others.insert(partner.row);
            }
            for (const std::string& message : rows[i].messages) {
                const std::vector<std::size_t>& list = holders[message];
                splicedMessages += std::any_of(list.begin(), list.end(), [&](std::size_t other) {
                    return others.count(other) != 0;
                });
            }
        }
        for (const auto& [sharing, list] : partners) {
            flagSharing(rows[i], names, sharing, list, runs, rows, copies, splicedMessages);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GradeRow& shown = rows[representative[i]];
        if (representative[i] != i) {
            rows[i].flags.insert(rows[i].flags.end(),
                                 shown.flags.begin() +
                                     std::ptrdiff_t(flagsBefore[representative[i]]),
                                 shown.flags.end());
        }
    }
}

void flagForeignPatches(std::vector<GradeRow>& rows, const std::vector<std::string>& names,
                        const SubmissionIv& iv) {
    std::vector<std::size_t> keyHolders; // one per distinct patch
    std::set<std::string> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].patchKey && seen.insert(rows[i].patchDigest).second) {
            keyHolders.push_back(i);
        }
    }
    for (GradeRow& row : rows) {
        if (row.failure != OpenFailure::WrongKey) {
            continue;
        }
        const std::optional<std::string> cipher = cipherBlocksOf(row.sealedText);
        if (!cipher) {
            continue;
        }
        for (const std::size_t holder : keyHolders) {
            if (rows[holder].patchDigest != row.patchDigest &&
                opensWithKey(*cipher, *rows[holder].patchKey, iv)) {
                row.flags.push_back({"foreign-patch",
                                     "it opens with the patch of " + namesText({names[holder]}) +
                                         ", not with its own",
                                     ""});
                break;
            }
        }
    }
}

} // namespace

void addClassFlags(std::vector<GradeRow>& rows, const SubmissionIv& iv) {
    const std::vector<std::string> names = namesOf(rows);
    std::vector<std::optional<std::string>> transcripts(rows.size());
    std::vector<std::optional<std::string>> patches(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].opened) {
            transcripts[i] = std::to_string(rows[i].transcriptHash);
        }
        if (!rows[i].patchDigest.empty()) {
            patches[i] = rows[i].patchDigest;
        }
    }
    const StudentGroups identical = groupByKey(transcripts);
    flagGroups(rows, names, identical, "identical-transcript", "the same run as ",
               ": every line alike, records, process ids and timestamps");
    flagSharedMessages(rows, names, identical);
    flagGroups(rows, names, groupByKey(patches), "shared-patch", "the same patch as ");
    flagForeignPatches(rows, names, iv);
}

} // namespace proclog
