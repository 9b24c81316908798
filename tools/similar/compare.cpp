#include "similar/compare.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

#include "base/parallel.h"

namespace proclog::similar {

namespace {

// Below this, what two patches share may be the idioms of the task: such
// pairs are listed when asked for, but join no cluster.
constexpr double kClusterScore = 0.3;

// Places of one fingerprint in one patch that its regions are drawn from.
constexpr std::size_t kPlacesPerFingerprint = 4;

struct Holding {
    std::uint64_t hash;
    std::uint32_t author;
    bool operator<(const Holding& other) const {
        return std::tie(hash, author) < std::tie(other.hash, other.author);
    }
    bool operator==(const Holding& other) const = default;
};

struct Index {
    std::vector<std::uint32_t> holders;               // authors, group after group
    std::vector<std::size_t> groupStarts;             // into holders; one more than groups
    std::vector<std::vector<std::uint32_t>> groupsOf; // per author, the groups it holds
    std::vector<std::uint64_t> common;                // sorted: held by too many to count
};

Index buildIndex(const std::vector<Author>& authors, std::size_t limit) {
    std::vector<Holding> holdings;
    for (std::uint32_t a = 0; a < authors.size(); ++a) {
        for (const Fingerprint& print : authors[a].prints) {
            holdings.push_back({print.hash, a});
        }
    }
    std::sort(holdings.begin(), holdings.end());
    holdings.erase(std::unique(holdings.begin(), holdings.end()), holdings.end());

    Index index;
    index.groupsOf.resize(authors.size());
    for (std::size_t at = 0; at < holdings.size();) {
        std::size_t end = at;
        while (end < holdings.size() && holdings[end].hash == holdings[at].hash) {
            ++end;
        }
        if (end - at > limit) {
            index.common.push_back(holdings[at].hash);
        } else {
            const auto group = static_cast<std::uint32_t>(index.groupStarts.size());
            index.groupStarts.push_back(index.holders.size());
            for (std::size_t i = at; i < end; ++i) {
                index.holders.push_back(holdings[i].author);
                index.groupsOf[holdings[i].author].push_back(group);
            }
        }
        at = end;
    }
    index.groupStarts.push_back(index.holders.size());
    return index;
}

// The pairs of `a` with every later author it shares fingerprints with.
std::vector<Pair> pairsOf(std::uint32_t a, const std::vector<Author>& authors, const Index& index,
                          double minScore) {
    thread_local std::vector<std::uint32_t> counts;
    thread_local std::vector<std::uint32_t> touched;
    // Zeroed as used, so that each author costs what it shares, not the class.
    if (counts.size() != authors.size()) {
        counts.assign(authors.size(), 0);
    }
    touched.clear();
    for (const std::uint32_t group : index.groupsOf[a]) {
        for (std::size_t i = index.groupStarts[group]; i < index.groupStarts[group + 1]; ++i) {
            const std::uint32_t b = index.holders[i];
            if (b <= a || (authors[a].archived() && authors[b].archived())) {
                continue;
            }
            if (counts[b]++ == 0) {
                touched.push_back(b);
            }
        }
    }
    std::vector<Pair> pairs;
    const double keptA = static_cast<double>(index.groupsOf[a].size());
    for (const std::uint32_t b : touched) {
        Pair pair;
        pair.a = a;
        pair.b = b;
        pair.shared = counts[b];
        pair.scoreA = pair.shared / keptA;
        pair.scoreB = pair.shared / static_cast<double>(index.groupsOf[b].size());
        if (std::max(pair.scoreA, pair.scoreB) >= minScore) {
            pairs.push_back(pair);
        }
        counts[b] = 0;
    }
    return pairs;
}

std::uint32_t linesInside(std::vector<std::pair<std::uint32_t, std::uint32_t>> spans) {
    std::sort(spans.begin(), spans.end());
    std::uint32_t lines = 0;
    std::uint32_t next = 0; // the first line not yet counted
    for (const auto& [first, last] : spans) {
        const std::uint32_t from = std::max(first, next);
        if (last >= from) {
            lines += last - from + 1;
            next = last + 1;
        }
    }
    return lines;
}

// Where the shared fingerprints lie: those on one diagonal (the same
// distance between the two patches) and close enough to be one copied run
// make one region.
void findRegions(Pair& pair, const Author& a, const Author& b, const Index& index,
                 const WinnowSettings& settings) {
    const auto isCommon = [&](std::uint64_t hash) {
        return std::binary_search(index.common.begin(), index.common.end(), hash);
    };
    // Code repeated over and over would otherwise pair every copy in one
    // patch with every copy in the other.
    std::multimap<std::uint64_t, std::size_t> inB;
    for (std::size_t i = 0; i < b.prints.size(); ++i) {
        if (inB.count(b.prints[i].hash) < kPlacesPerFingerprint) {
            inB.emplace(b.prints[i].hash, i);
        }
    }
    std::map<std::uint64_t, std::size_t> seenInA;
    struct Match {
        long diagonal;
        std::size_t printA, printB;
    };
    std::vector<Match> matches;
    for (std::size_t i = 0; i < a.prints.size(); ++i) {
        if (isCommon(a.prints[i].hash) || ++seenInA[a.prints[i].hash] > kPlacesPerFingerprint) {
            continue;
        }
        const auto [from, to] = inB.equal_range(a.prints[i].hash);
        for (auto it = from; it != to; ++it) {
            matches.push_back({static_cast<long>(b.prints[it->second].token) -
                                   static_cast<long>(a.prints[i].token),
                               i, it->second});
        }
    }
    std::sort(matches.begin(), matches.end(), [](const Match& x, const Match& y) {
        return std::tie(x.diagonal, x.printA) < std::tie(y.diagonal, y.printA);
    });
    const std::size_t reach = settings.k + settings.window;
    for (std::size_t at = 0; at < matches.size();) {
        std::size_t end = at + 1;
        while (end < matches.size() && matches[end].diagonal == matches[at].diagonal &&
               a.prints[matches[end].printA].token <=
                   a.prints[matches[end - 1].printA].token + reach) {
            ++end;
        }
        const Fingerprint& firstA = a.prints[matches[at].printA];
        const Fingerprint& lastA = a.prints[matches[end - 1].printA];
        const Fingerprint& firstB = b.prints[matches[at].printB];
        const Fingerprint& lastB = b.prints[matches[end - 1].printB];
        pair.regions.push_back({firstA.firstLine, lastA.lastLine, firstB.firstLine, lastB.lastLine,
                                static_cast<std::uint32_t>(end - at)});
        at = end;
    }
    std::sort(pair.regions.begin(), pair.regions.end(), [](const Region& x, const Region& y) {
        return std::tie(x.firstA, x.firstB) < std::tie(y.firstA, y.firstB);
    });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spansA, spansB;
    for (const Region& region : pair.regions) {
        spansA.emplace_back(region.firstA, region.lastA);
        spansB.emplace_back(region.firstB, region.lastB);
        pair.longest = std::max(pair.longest, std::min(region.lastA - region.firstA + 1,
                                                       region.lastB - region.firstB + 1));
    }
    pair.linesA = linesInside(spansA);
    pair.linesB = linesInside(spansB);
    if (pair.exact) {
        pair.linesA = a.addedLines;
        pair.linesB = b.addedLines;
        pair.longest = std::min(a.addedLines, b.addedLines);
    }
}

// One patch handed in by more authors than the limit is what everyone hands
// in (the handout unchanged): like a fragment that common, it pairs no one,
// and a class of thousands would otherwise give millions of pairs.
void addExactCopies(const std::vector<Author>& authors, std::size_t limit,
                    std::vector<Pair>& pairs) {
    std::map<std::string, std::vector<std::size_t>> byDigest;
    for (std::size_t a = 0; a < authors.size(); ++a) {
        if (!authors[a].digest.empty()) {
            byDigest[authors[a].digest].push_back(a);
        }
    }
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> found;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        found[{pairs[i].a, pairs[i].b}] = i;
    }
    for (const auto& [digest, same] : byDigest) {
        for (std::size_t i = 0; same.size() <= limit && i < same.size(); ++i) {
            for (std::size_t j = i + 1; j < same.size(); ++j) {
                if (authors[same[i]].archived() && authors[same[j]].archived()) {
                    continue;
                }
                const auto known = found.find({same[i], same[j]});
                Pair& pair = known != found.end() ? pairs[known->second] : pairs.emplace_back();
                pair.a = same[i];
                pair.b = same[j];
                pair.exact = true;
                pair.scoreA = pair.scoreB = 1.0;
            }
        }
    }
}

std::vector<Cluster> clustersOf(std::size_t authors, std::vector<Pair>& pairs, double minScore) {
    std::vector<std::size_t> parent(authors);
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&](std::size_t x) {
        while (parent[x] != x) {
            x = parent[x] = parent[parent[x]];
        }
        return x;
    };
    const auto joins = [&](const Pair& pair) {
        return pair.exact || std::max(pair.scoreA, pair.scoreB) >= minScore;
    };
    for (const Pair& pair : pairs) {
        if (joins(pair)) {
            parent[root(pair.a)] = root(pair.b);
        }
    }
    std::map<std::size_t, std::vector<std::size_t>> members;
    for (const Pair& pair : pairs) {
        if (joins(pair)) {
            members[root(pair.a)];
        }
    }
    for (std::size_t x = 0; x < authors; ++x) {
        if (const auto it = members.find(root(x)); it != members.end()) {
            it->second.push_back(x);
        }
    }
    std::vector<Cluster> clusters;
    for (auto& [top, list] : members) {
        if (list.size() >= 3) {
            clusters.push_back({std::move(list)});
        }
    }
    std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster& x, const Cluster& y) {
        return x.authors.size() > y.authors.size();
    });
    for (Pair& pair : pairs) {
        for (std::size_t c = 0; c < clusters.size() && joins(pair); ++c) {
            if (std::binary_search(clusters[c].authors.begin(), clusters[c].authors.end(),
                                   pair.a)) {
                pair.cluster = static_cast<int>(c);
            }
        }
    }
    return clusters;
}

} // namespace

void readAuthorPatch(Author& author, std::string_view patch, const WinnowSettings& settings,
                     const std::vector<std::uint64_t>& baseHashes) {
    const ParsedPatch parsed = parsePatch(patch);
    author.problems.insert(author.problems.end(), parsed.problems.begin(), parsed.problems.end());
    for (const PatchFile& file : parsed.files) {
        const auto fileIndex = static_cast<std::uint32_t>(author.files.size());
        author.files.push_back(file.path());
        for (const AddedLine& line : file.added) {
            author.lineRefs.emplace_back(fileIndex, static_cast<std::uint32_t>(line.number));
        }
    }
    author.addedLines = static_cast<std::uint32_t>(author.lineRefs.size());
    author.prints = winnow(tokenize(parsed), settings);
    std::erase_if(author.prints, [&](const Fingerprint& print) {
        return std::binary_search(baseHashes.begin(), baseHashes.end(), print.hash);
    });
    if (!author.prints.empty()) {
        author.digest = patchDigest(parsed);
    }
}

Comparison compareAuthors(const std::vector<Author>& authors, const CompareSettings& settings) {
    Comparison comparison;
    comparison.commonLimit =
        std::max<std::size_t>(2, std::min(settings.commonLimit, authors.size() / 2));
    const Index index = buildIndex(authors, comparison.commonLimit);
    comparison.commonDropped = index.common.size();
    for (const auto& groups : index.groupsOf) {
        comparison.kept.push_back(static_cast<std::uint32_t>(groups.size()));
    }

    std::vector<std::vector<Pair>> found(authors.size());
    forEachParallel(authors.size(), settings.workers, [&](std::size_t a) {
        found[a] = pairsOf(static_cast<std::uint32_t>(a), authors, index, settings.minScore);
    });
    for (std::vector<Pair>& some : found) {
        comparison.pairs.insert(comparison.pairs.end(), some.begin(), some.end());
    }
    addExactCopies(authors, comparison.commonLimit, comparison.pairs);
    forEachParallel(comparison.pairs.size(), settings.workers, [&](std::size_t i) {
        Pair& pair = comparison.pairs[i];
        findRegions(pair, authors[pair.a], authors[pair.b], index, settings.winnow);
    });
    std::sort(comparison.pairs.begin(), comparison.pairs.end(), [](const Pair& x, const Pair& y) {
        const auto key = [](const Pair& p) {
            return std::make_tuple(p.exact, std::max(p.scoreA, p.scoreB),
                                   std::min(p.scoreA, p.scoreB), p.shared);
        };
        if (key(x) != key(y)) {
            return key(x) > key(y);
        }
        return std::tie(x.a, x.b) < std::tie(y.a, y.b);
    });
    comparison.clusters =
        clustersOf(authors.size(), comparison.pairs, std::max(settings.minScore, kClusterScore));
    return comparison;
}

} // namespace proclog::similar
