// The integrity signals that compare the submissions of a class.
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "class/batch.h"
#include "class/class_flags.h"
#include "submission/foreign_key.h"

namespace proclog {

namespace {

using Groups = std::vector<std::vector<std::size_t>>;

template <typename Key, typename KeyOf>
Groups groupsOf(const std::vector<GradeRow>& rows, KeyOf keyOf) {
    std::map<Key, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const std::optional<Key> key = keyOf(rows[i])) {
            byKey[*key].push_back(i);
        }
    }
    Groups groups;
    for (auto& [key, members] : byKey) {
        if (members.size() > 1) {
            groups.push_back(std::move(members));
        }
    }
    return groups;
}

// "the same transcript as anna" or "... as anna and 3 more".
std::string othersText(const std::vector<GradeRow>& rows, const std::vector<std::size_t>& group,
                       std::size_t self) {
    const std::size_t first = group[0] == self ? group[1] : group[0];
    std::string text = rows[first].name;
    if (group.size() > 2) {
        text += " and " + std::to_string(group.size() - 2) + " more";
    }
    return text;
}

void flagGroups(std::vector<GradeRow>& rows, const Groups& groups, const char* name,
                const std::string& prefix) {
    for (const std::vector<std::size_t>& group : groups) {
        for (const std::size_t member : group) {
            rows[member].flags.push_back({name, prefix + othersText(rows, group, member)});
        }
    }
}

// Two real runs draw their messages from generators seeded with different
// times, so a message that stands in two transcripts was copied.
void flagSharedMessages(std::vector<GradeRow>& rows, const Groups& identical) {
    // One representative per group of identical transcripts: those are
    // flagged already and would only repeat each other here.
    std::vector<std::size_t> representative(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        representative[i] = i;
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
    for (std::size_t i = 0; i < rows.size(); ++i) {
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
        if (shared.empty()) {
            continue;
        }
        const auto& [other, count] = *shared.begin();
        std::string reason = std::to_string(count) + " of its " +
                             std::to_string(rows[i].messages.size()) +
                             " random messages stand in the transcript of " + rows[other].name;
        if (shared.size() > 1) {
            reason += " (and in " + std::to_string(shared.size() - 1) + " more)";
        }
        rows[i].flags.push_back({"shared-messages", reason});
    }
    // Whatever a transcript shares, its identical copies share too.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GradeRow& shown = rows[representative[i]];
        if (representative[i] != i && !shown.flags.empty() &&
            shown.flags.back().name == "shared-messages") {
            rows[i].flags.push_back(shown.flags.back());
        }
    }
}

void flagForeignPatches(std::vector<GradeRow>& rows, const SubmissionIv& iv) {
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
                row.flags.push_back(
                    {"foreign-patch",
                     "it opens with the patch of " + rows[holder].name + ", not with its own"});
                break;
            }
        }
    }
}

} // namespace

void addClassFlags(std::vector<GradeRow>& rows, const SubmissionIv& iv) {
    const Groups identical = groupsOf<std::uint64_t>(rows, [](const GradeRow& row) {
        return row.opened ? std::optional(row.transcriptHash) : std::nullopt;
    });
    flagGroups(rows, identical, "identical-transcript", "the same transcript as ");
    flagSharedMessages(rows, identical);
    const Groups samePatch = groupsOf<std::string>(rows, [](const GradeRow& row) {
        return row.patchDigest.empty() ? std::nullopt : std::optional(row.patchDigest);
    });
    flagGroups(rows, samePatch, "shared-patch", "the same patch as ");
    flagForeignPatches(rows, iv);
}

} // namespace proclog
