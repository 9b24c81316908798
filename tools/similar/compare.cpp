#include "similar/compare.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include "base/parallel.h"

namespace proclog::similar {

namespace {

// Below this, what two patches share may be the idioms of the task: such
// pairs are listed when asked for, but join no cluster.
constexpr double kClusterScore = 0.3;

// Nearly all of a patch's own code in another is a pair however little
// code that is (a copy of a short patch), from ten lines on.
constexpr double kWholeShare = 0.9;
constexpr std::uint32_t kWholeLines = 10;

// Earlier classes of at least this many patches say what honest solutions
// write: a fragment at most one in kRareEarlier of them holds is evidence
// however many hold it this year (a ring of copies), and is not dropped as
// common until it is held by kRingReach times --common (its pairs grow with
// its holders squared).
constexpr std::size_t kReferenceAuthors = 20;
constexpr std::size_t kRareEarlier = 20;
constexpr std::size_t kRingReach = 10;

// Places of one fingerprint in one patch that its regions are drawn from.
constexpr std::size_t kPlacesPerFingerprint = 4;

// Ordering by hash and then author puts all holders of one hash side by side, with authors
// ascending.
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
    std::vector<double> weights;                      // per group: how rare its fingerprint is
    std::vector<std::vector<std::uint32_t>> groupsOf; // per author, the groups it holds
    std::vector<double> held;                         // per author: the weight of its groups
    double least = 0;                                 // the least weight a share is taken of
    std::vector<std::uint32_t> ownLines;              // per author: lines its groups lie on
    std::vector<std::uint64_t> common;                // sorted: held by too many to count
    // Per author: the weight it would share with another patch of the class
    // drawn at random, what any pair shares however honest.
    std::vector<double> chance;
};

// What the middle patch of the class holds: a patch with less code of its
// own is scored as if it held that much, so that the few idioms two short
// patches share are not most of each.
double leastHeld(std::vector<double> held) {
    std::erase(held, 0.0);
    if (held.empty()) {
        return 0;
    }
    const auto middle = held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2);
    std::nth_element(held.begin(), middle, held.end());
    return *middle;
}

// The evidence two patches give by sharing a fingerprint held by `holders`
// of `authors`: what every patch holds is next to none, what one in a
// hundred holds a lot. Inverse document frequency, as search engines rank,
// smoothed so that the two patches of a class of two still pair.
double rarity(std::size_t holders, std::size_t authors) {
    return std::log(static_cast<double>(std::max(authors, holders) + 1) /
                    static_cast<double>(holders));
}

Index buildIndex(const std::vector<Author>& authors, std::size_t limit) {
    std::vector<Holding> holdings;
    for (std::uint32_t a = 0; a < authors.size(); ++a) {
        for (const Fingerprint& print : authors[a].prints) {
            holdings.push_back({print.hash, a});
        }
    }
    std::sort(holdings.begin(), holdings.end());
    holdings.erase(std::unique(holdings.begin(), holdings.end()), holdings.end());

    std::size_t withCode = 0;
    std::size_t earlier = 0; // archived authors with code
    for (const Author& author : authors) {
        withCode += author.prints.empty() ? 0u : 1u;
        earlier += author.prints.empty() || !author.archived() ? 0u : 1u;
    }
    Index index;
    index.groupsOf.resize(authors.size());
    index.held.assign(authors.size(), 0.0);
    for (std::size_t at = 0; at < holdings.size();) {
        std::size_t end = at;
        while (end < holdings.size() && holdings[end].hash == holdings[at].hash) {
            ++end;
        }
        std::size_t heldEarlier = 0;
        for (std::size_t i = at; i < end; ++i) {
            heldEarlier += authors[holdings[i].author].archived() ? 1u : 0u;
        }
        const bool rareEarlier =
            earlier >= kReferenceAuthors && heldEarlier * kRareEarlier <= earlier;
        if (end - at > (rareEarlier ? limit * kRingReach : limit)) {
            index.common.push_back(holdings[at].hash);
        } else {
            const auto group = static_cast<std::uint32_t>(index.groupStarts.size());
            const double weight =
                rareEarlier ? std::max(rarity(end - at, withCode), rarity(heldEarlier + 1, earlier))
                            : rarity(end - at, withCode);
            index.groupStarts.push_back(index.holders.size());
            index.weights.push_back(weight);
            for (std::size_t i = at; i < end; ++i) {
                index.holders.push_back(holdings[i].author);
                index.groupsOf[holdings[i].author].push_back(group);
                index.held[holdings[i].author] += weight;
            }
        }
        at = end;
    }
    index.groupStarts.push_back(index.holders.size());
    index.least = leastHeld(index.held);
    index.chance.assign(authors.size(), 0.0);
    if (withCode > 1) {
        for (std::size_t group = 0; group + 1 < index.groupStarts.size(); ++group) {
            const std::size_t holders = index.groupStarts[group + 1] - index.groupStarts[group];
            const double expected = index.weights[group] * static_cast<double>(holders - 1) /
                                    static_cast<double>(withCode - 1);
            for (std::size_t i = index.groupStarts[group]; i < index.groupStarts[group + 1]; ++i) {
                index.chance[index.holders[i]] += expected;
            }
        }
    }
    return index;
}

double share(double shared, double held) {
    return held > 0 ? std::min(1.0, shared / held) : 0.0;
}

// A share less what chance alone gives: a whole copy is 1, a pair that
// shares only what any two share 0.
double beyondChance(double shared, double held, double chance) {
    return held > chance ? std::clamp((shared - chance) / (held - chance), 0.0, 1.0) : 0.0;
}

// The pairs of `a` with every later author it shares fingerprints with.
std::vector<Pair> pairsOf(std::uint32_t a, const std::vector<Author>& authors, const Index& index,
                          double minScore) {
    thread_local std::vector<std::uint32_t> counts;
    thread_local std::vector<double> weights;
    thread_local std::vector<std::uint32_t> touched;
    // Zeroed as used, so that each author costs what it shares, not the class.
    if (counts.size() != authors.size()) {
        counts.assign(authors.size(), 0);
        weights.assign(authors.size(), 0.0);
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
            weights[b] += index.weights[group];
        }
    }
    std::vector<Pair> pairs;
    for (const std::uint32_t b : touched) {
        Pair pair;
        pair.a = a;
        pair.b = b;
        pair.shared = counts[b];
        pair.weight = weights[b];
        pair.scoreA =
            beyondChance(weights[b], std::max(index.held[a], index.least), index.chance[a]);
        pair.scoreB =
            beyondChance(weights[b], std::max(index.held[b], index.least), index.chance[b]);
        pair.whole =
            (index.ownLines[a] >= kWholeLines && share(weights[b], index.held[a]) >= kWholeShare) ||
            (index.ownLines[b] >= kWholeLines && share(weights[b], index.held[b]) >= kWholeShare);
        if (pair.whole || std::max(pair.scoreA, pair.scoreB) >= minScore) {
            pairs.push_back(pair);
        }
        counts[b] = 0;
        weights[b] = 0;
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

// The added lines a patch's countable fingerprints lie on, the handout's
// left out: the code of its own a score is a share of.
std::uint32_t linesKept(const Author& author, const Index& index) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    for (std::size_t i = 0; i < author.prints.size(); ++i) {
        if (!std::binary_search(index.common.begin(), index.common.end(), author.prints[i].hash)) {
            forEachLine(author, static_cast<std::uint32_t>(i),
                        [&](std::uint32_t line) { spans.emplace_back(line, line); });
        }
    }
    return linesInside(std::move(spans));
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
    struct Place {
        long diagonal;
        std::size_t printA, printB;
    };
    std::vector<Place> matches;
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
    std::sort(matches.begin(), matches.end(), [](const Place& x, const Place& y) {
        return std::tie(x.diagonal, x.printA) < std::tie(y.diagonal, y.printA);
    });
    const std::size_t reach = settings.k + settings.window;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spansA, spansB;
    for (std::size_t at = 0; at < matches.size();) {
        std::size_t end = at + 1;
        while (end < matches.size() && matches[end].diagonal == matches[at].diagonal &&
               a.prints[matches[end].printA].token <=
                   a.prints[matches[end - 1].printA].token + reach) {
            ++end;
        }
        // A canonical form may put lines in another order than the file's:
        // a region spans the lines of all its fingerprints.
        Region region{UINT32_MAX, 0, UINT32_MAX, 0, static_cast<std::uint32_t>(end - at)};
        const std::size_t fromA = spansA.size();
        const std::size_t fromB = spansB.size();
        for (std::size_t m = at; m < end; ++m) {
            const Fingerprint& printA = a.prints[matches[m].printA];
            const Fingerprint& printB = b.prints[matches[m].printB];
            region.firstA = std::min(region.firstA, printA.firstLine);
            region.lastA = std::max(region.lastA, printA.lastLine);
            region.firstB = std::min(region.firstB, printB.firstLine);
            region.lastB = std::max(region.lastB, printB.lastLine);
            const bool textual = printA.rawHash == printB.rawHash;
            region.textual = region.textual && textual;
            pair.matches.push_back({static_cast<std::uint32_t>(matches[m].printA),
                                    static_cast<std::uint32_t>(matches[m].printB), textual});
            forEachLine(a, static_cast<std::uint32_t>(matches[m].printA),
                        [&](std::uint32_t line) { spansA.emplace_back(line, line); });
            forEachLine(b, static_cast<std::uint32_t>(matches[m].printB),
                        [&](std::uint32_t line) { spansB.emplace_back(line, line); });
        }
        pair.regions.push_back(region);
        // The longest run counts the lines its fingerprints lie on, not
        // those a canonical form's region spans between them.
        const auto linesFrom = [](const auto& spans, std::size_t from) {
            return linesInside({spans.begin() + static_cast<std::ptrdiff_t>(from), spans.end()});
        };
        pair.longest =
            std::max(pair.longest, std::min(linesFrom(spansA, fromA), linesFrom(spansB, fromB)));
        at = end;
    }
    std::sort(pair.regions.begin(), pair.regions.end(), [](const Region& x, const Region& y) {
        return std::tie(x.firstA, x.firstB) < std::tie(y.firstA, y.firstB);
    });
    // A canonical form's region may span lines none of its fingerprints
    // holds: the lines a pair rests on are those its matches span.
    pair.linesA = linesInside(std::move(spansA));
    pair.linesB = linesInside(std::move(spansB));
    if (pair.exact) {
        pair.longest = std::min(a.addedLines, b.addedLines);
    }
}

// One patch handed in by more authors than the limit is what everyone hands
// in (the handout unchanged): like a fragment that common, it pairs no one,
// and a class of thousands would otherwise give millions of pairs.
void addExactCopies(const std::vector<Author>& authors, const Index& index, std::size_t limit,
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
                // Scored as what it holds: the handout's table lines handed
                // in alike are no copy of note.
                pair.weight = index.held[same[i]];
                pair.scoreA = share(pair.weight, std::max(index.held[same[i]], index.least));
                pair.scoreB = share(pair.weight, std::max(index.held[same[j]], index.least));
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
        return pair.exact || pair.whole || std::max(pair.scoreA, pair.scoreB) >= minScore;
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
    std::map<std::size_t, std::size_t> joined; // per root: pairs joined inside it
    for (const Pair& pair : pairs) {
        if (joins(pair)) {
            ++joined[root(pair.a)];
        }
    }
    for (auto& [top, list] : members) {
        if (list.size() >= 3) {
            const bool ring = joined[top] == list.size() * (list.size() - 1) / 2;
            clusters.push_back({std::move(list), ring});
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

std::string lineKey(std::string_view line) {
    std::string key;
    for (const char c : line) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            key += c;
        }
    }
    return key;
}

void addToHandout(Handout& handout, const ParsedPatch& patch, const WinnowSettings& settings) {
    const std::vector<std::uint64_t> hashes = kgramHashes(tokenize(patch), settings.k);
    handout.hashes.insert(handout.hashes.end(), hashes.begin(), hashes.end());
    for (const PatchFile& file : patch.files) {
        for (const AddedLine& line : file.added) {
            handout.lines.push_back(lineKey(line.text));
        }
    }
    std::sort(handout.lines.begin(), handout.lines.end());
    handout.lines.erase(std::unique(handout.lines.begin(), handout.lines.end()),
                        handout.lines.end());
    std::sort(handout.hashes.begin(), handout.hashes.end());
    handout.hashes.erase(std::unique(handout.hashes.begin(), handout.hashes.end()),
                         handout.hashes.end());
}

void readAuthorPatch(Author& author, std::string_view patch, const WinnowSettings& settings,
                     const Handout& handout) {
    const ParsedPatch parsed = parsePatch(patch);
    author.problems.insert(author.problems.end(), parsed.problems.begin(), parsed.problems.end());
    for (const PatchFile& file : parsed.files) {
        const auto fileIndex = static_cast<std::uint32_t>(author.files.size());
        author.files.push_back(file.path());
        bool lastHandedOut = false;
        for (const AddedLine& line : file.added) {
            author.lineRefs.emplace_back(fileIndex, static_cast<std::uint32_t>(line.number));
            const std::string key = lineKey(line.text);
            lastHandedOut = key.size() <= 2 ? lastHandedOut
                                            : std::binary_search(handout.lines.begin(),
                                                                 handout.lines.end(), key);
            author.handout.push_back(lastHandedOut);
        }
    }
    author.addedLines = static_cast<std::uint32_t>(author.lineRefs.size());
    const TokenStream tokens = tokenize(parsed);
    author.prints = winnow(tokens, settings);
    std::erase_if(author.prints, [&](const Fingerprint& print) {
        return std::binary_search(handout.hashes.begin(), handout.hashes.end(), print.hash);
    });
    for (std::uint32_t i = 0; i < author.prints.size(); ++i) {
        const Fingerprint& print = author.prints[i];
        std::uint64_t mask = 0;
        for (std::size_t t = print.token; t < print.token + settings.k && t < tokens.lines.size();
             ++t) {
            const std::uint32_t offset = tokens.lines[t] - print.firstLine;
            if (offset < 64) {
                mask |= std::uint64_t{1} << offset;
            } else {
                author.farLines.emplace_back(i, tokens.lines[t]);
            }
        }
        author.lineMasks.push_back(mask);
    }
    std::sort(author.farLines.begin(), author.farLines.end());
    author.farLines.erase(std::unique(author.farLines.begin(), author.farLines.end()),
                          author.farLines.end());
    if (!author.prints.empty()) {
        author.digest = patchDigest(parsed);
    }
}

Comparison compareAuthors(const std::vector<Author>& authors, const CompareSettings& settings) {
    Comparison comparison;
    comparison.commonLimit = std::max<std::size_t>(2, settings.commonLimit);
    Index index = buildIndex(authors, comparison.commonLimit);
    for (const Author& author : authors) {
        index.ownLines.push_back(linesKept(author, index));
    }
    comparison.commonDropped = index.common.size();
    for (const auto& groups : index.groupsOf) {
        comparison.kept.push_back(static_cast<std::uint32_t>(groups.size()));
    }
    comparison.held = index.held;
    comparison.ownLines = index.ownLines;

    std::vector<std::vector<Pair>> found(authors.size());
    forEachParallel(authors.size(), settings.workers, [&](std::size_t a) {
        found[a] = pairsOf(static_cast<std::uint32_t>(a), authors, index, settings.minScore);
    });
    for (std::vector<Pair>& some : found) {
        comparison.pairs.insert(comparison.pairs.end(), some.begin(), some.end());
    }
    addExactCopies(authors, index, comparison.commonLimit, comparison.pairs);
    forEachParallel(comparison.pairs.size(), settings.workers, [&](std::size_t i) {
        Pair& pair = comparison.pairs[i];
        findRegions(pair, authors[pair.a], authors[pair.b], index, settings.winnow);
        if (pair.exact) {
            pair.linesA = comparison.ownLines[pair.a];
            pair.linesB = comparison.ownLines[pair.b];
        }
    });
    std::sort(comparison.pairs.begin(), comparison.pairs.end(), [](const Pair& x, const Pair& y) {
        const auto key = [](const Pair& p) {
            return std::make_tuple(std::max(p.scoreA, p.scoreB), std::min(p.scoreA, p.scoreB),
                                   p.exact, p.shared);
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
