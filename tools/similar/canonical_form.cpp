#include "similar/canonical_form.h"

#include <algorithm>
#include <map>
#include <set>

#include "similar/canonical_steps.h"

namespace proclog::similar {

namespace {

using namespace canonical;

// How far ahead of a statement its value is followed, and the most
// statements of a block put in order: no one writes more by hand, and both
// cost the square of it.
constexpr std::size_t kLookAhead = 64;
constexpr std::size_t kMostReordered = 256;

struct Uses {
    std::map<std::string, int> reads, writes;
    std::set<std::string> addressed;
};

void countUses(const CodeNode& node, Uses& uses, bool written = false) {
    if (node.op == "ref") {
        ++(written ? uses.writes : uses.reads)[node.name];
        return;
    }
    if (node.op == "pre:&" && !node.kids.empty() && node.kids[0].op == "ref") {
        uses.addressed.insert(node.kids[0].name);
    }
    const bool assigns = isAssignment(node.op) && node.kids.size() == 2;
    for (std::size_t i = 0; i < node.kids.size(); ++i) {
        if (assigns && i == 0 && node.kids[0].op == "ref") {
            countUses(node.kids[0], uses, true);
            if (node.op != "bin:=") {
                countUses(node.kids[0], uses, false);
            }
        } else {
            countUses(node.kids[i], uses, false);
        }
    }
}

// Replaces the one read of `name` in `node` by `with`.
bool replaceRead(CodeNode& node, const std::string& name, const CodeNode& with) {
    if (node.op == "ref" && node.name == name) {
        node = with;
        return true;
    }
    for (CodeNode& kid : node.kids) {
        if (replaceRead(kid, name, with)) {
            return true;
        }
    }
    return false;
}

// A local assigned once and read once, later in the same block, by
// statements that do not change what it was given: its value in its place.
void foldLocals(CodeNode& node, const Uses& uses, const std::set<std::string>& locals) {
    for (CodeNode& kid : node.kids) {
        foldLocals(kid, uses, locals);
    }
    if (node.op != "block") {
        return;
    }
    for (std::size_t i = 0; i < node.kids.size(); ++i) {
        const CodeNode& s = node.kids[i];
        if (s.op != "bin:=" || s.kids.size() != 2 || s.kids[0].op != "ref") {
            continue;
        }
        const std::string& name = s.kids[0].name;
        const auto count = [](const std::map<std::string, int>& m, const std::string& n) {
            const auto it = m.find(n);
            return it == m.end() ? 0 : it->second;
        };
        if (!locals.contains(name) || uses.addressed.contains(name)) {
            continue;
        }
        // Read once in all, or read by the return that ends the block.
        const bool once = count(uses.writes, name) == 1 && count(uses.reads, name) == 1;
        Effects given;
        effectsOf(s.kids[1], given);
        // A constant given once is that constant wherever it is read.
        if (count(uses.writes, name) == 1 && (s.kids[1].op == "num" || s.kids[1].op == "str")) {
            const CodeNode value = s.kids[1];
            for (std::size_t j = i + 1; j < node.kids.size(); ++j) {
                while (replaceRead(node.kids[j], name, value)) {
                }
            }
            node.kids.erase(node.kids.begin() + static_cast<long>(i));
            --i;
            continue;
        }
        for (std::size_t j = i + 1; j < std::min(node.kids.size(), i + 1 + kLookAhead); ++j) {
            if (mentions(node.kids[j], name)) {
                const CodeNode& use = node.kids[j];
                const bool returned = use.op == "return" && use.kids.size() == 1 &&
                                      use.kids[0].op == "ref" && use.kids[0].name == name;
                if (!once && !returned) {
                    break;
                }
                const CodeNode value = s.kids[1];
                if (replaceRead(node.kids[j], name, value)) {
                    node.kids.erase(node.kids.begin() + static_cast<long>(i));
                    --i;
                }
                break;
            }
            Effects between;
            effectsOf(node.kids[j], between);
            if (between.leaves || meets(between.writes, given.reads) ||
                meets(given.writes, between.reads)) {
                break;
            }
        }
    }
}

// x = a; ... x = b; with no read of x between: the first value is never
// used (a default a switch overwrites, say), so it is no code.
void dropDeadStores(CodeNode& node, const std::set<std::string>& locals) {
    for (CodeNode& kid : node.kids) {
        dropDeadStores(kid, locals);
    }
    if (node.op != "block") {
        return;
    }
    for (std::size_t i = 0; i < node.kids.size(); ++i) {
        const CodeNode& s = node.kids[i];
        if (s.op != "bin:=" || s.kids.size() != 2 || s.kids[0].op != "ref" ||
            !locals.contains(s.kids[0].name)) {
            continue;
        }
        Effects given;
        effectsOf(s.kids[1], given);
        if (given.writes.contains("*")) {
            continue;
        }
        const std::string& name = s.kids[0].name;
        for (std::size_t j = i + 1; j < std::min(node.kids.size(), i + 1 + kLookAhead); ++j) {
            Effects later;
            effectsOf(node.kids[j], later);
            const CodeNode& t = node.kids[j];
            const bool overwrites = t.op == "bin:=" && t.kids.size() == 2 &&
                                    t.kids[0].op == "ref" && t.kids[0].name == name &&
                                    !mentions(t.kids[1], name);
            if (overwrites) {
                node.kids.erase(node.kids.begin() + static_cast<long>(i));
                --i;
                break;
            }
            if (later.leaves || later.reads.contains(name) || later.writes.contains(name)) {
                // a write inside an if or a loop may not happen: x may be read
                break;
            }
        }
    }
}

void gotoTargets(const CodeNode& node, std::set<std::string>& targets) {
    if (node.op == "goto") {
        targets.insert(node.name);
    }
    for (const CodeNode& kid : node.kids) {
        gotoTargets(kid, targets);
    }
}

// Labels no goto is left to jump to are no barrier to moving statements.
void dropLabels(CodeNode& node, const std::set<std::string>& targets) {
    std::erase_if(node.kids, [&](const CodeNode& kid) {
        return kid.op == "label" && !targets.contains(kid.name);
    });
    for (CodeNode& kid : node.kids) {
        dropLabels(kid, targets);
    }
}

void collectLocals(const CodeNode& node, std::set<std::string>& locals) {
    if (node.op == "decl") {
        locals.insert(node.name);
    }
    for (const CodeNode& kid : node.kids) {
        collectLocals(kid, locals);
    }
}

// Inner parts first: an if and its inversion as the one whose condition
// comes first; a block's independent statements in an order of their own.
void finish(CodeNode& node) {
    for (CodeNode& kid : node.kids) {
        finish(kid);
    }
    if (node.op.starts_with("bin:") || node.op == "index") {
        node = oriented(std::move(node)); // again, as locals were folded in
        return;
    }
    if (node.op == "if" && node.kids.size() == 3) {
        // Decided by the condition alone, so that a change in one branch
        // does not turn the whole statement round.
        CodeNode negated = negation(node.kids[0]);
        if (valueHash(negated) < valueHash(node.kids[0])) {
            node.kids[0] = std::move(negated);
            std::swap(node.kids[1], node.kids[2]);
        }
        return;
    }
    if (node.op != "block" || node.kids.size() < 2 || node.kids.size() > kMostReordered) {
        return;
    }
    const std::size_t n = node.kids.size();
    std::vector<Effects> effects(n);
    std::vector<std::vector<std::uint32_t>> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        effectsOf(node.kids[i], effects[i]);
        keys[i] = orderKey(node.kids[i]);
    }
    std::vector<std::vector<std::size_t>> before(n); // what must come first
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (dependent(effects[i], effects[j])) {
                before[j].push_back(i);
            }
        }
    }
    std::vector<bool> placed(n, false);
    Nodes ordered;
    for (std::size_t round = 0; round < n; ++round) {
        std::size_t best = n;
        for (std::size_t j = 0; j < n; ++j) {
            if (placed[j] || !std::all_of(before[j].begin(), before[j].end(),
                                          [&](std::size_t i) { return placed[i]; })) {
                continue;
            }
            if (best == n || keys[j] < keys[best]) {
                best = j;
            }
        }
        placed[best] = true;
        ordered.push_back(std::move(node.kids[best]));
    }
    node.kids = std::move(ordered);
}

CodeNode canonicalFunction(CodeNode fn, Nodes& tables) {
    CodeNode& body = fn.kids.back();
    std::set<std::string> locals; // before declarations become assignments
    collectLocals(body, locals);
    Nodes kids = blockStatements(std::move(body.kids), tables);
    for (CodeNode& kid : kids) {
        chainsToTables(kid, tables);
    }
    if (!kids.empty() && kids.back().op == "return" && kids.back().kids.empty()) {
        kids.pop_back();
    }
    body.kids = std::move(kids);
    std::set<std::string> targets;
    gotoTargets(body, targets);
    dropLabels(body, targets);
    dropDeadStores(body, locals);
    Uses uses;
    countUses(body, uses);
    foldLocals(body, uses, locals);
    finish(fn);
    return fn;
}

void forgetWritten(const CodeNode& node, std::map<std::string, CodeNode>& constants) {
    const bool changes = (isAssignment(node.op) || node.op == "pre:++" || node.op == "pre:--" ||
                          node.op == "post:++" || node.op == "post:--" || node.op == "pre:&") &&
                         !node.kids.empty() && node.kids[0].op == "ref";
    if (changes) {
        constants.erase(node.kids[0].name);
    }
    for (const CodeNode& kid : node.kids) {
        forgetWritten(kid, constants);
    }
}

void replaceConstants(CodeNode& node, const std::map<std::string, CodeNode>& constants) {
    if (node.op == "ref") {
        if (const auto it = constants.find(node.name); it != constants.end()) {
            const std::uint32_t line = node.line;
            node = it->second;
            node.line = line;
        }
        return;
    }
    for (CodeNode& kid : node.kids) {
        replaceConstants(kid, constants);
    }
    // if (0) x; is no code (a debug switch left off), if (1) x; is x.
    if (node.op == "if" && node.kids.size() == 3 && node.kids[0].op == "num") {
        const bool off = node.kids[0].name == "0" || node.kids[0].name == "false";
        CodeNode taken = std::move(node.kids[off ? 2 : 1]);
        node = std::move(taken);
    }
}

// A static variable given a number and never written is that number, in
// every function that does not declare its own of that name; its own
// declaration goes.
void constantsInlined(std::vector<CodeUnit>& units) {
    std::map<std::string, CodeNode> constants;
    for (const CodeUnit& unit : units) {
        if (unit.isStatic && unit.node.op == "decl" && unit.node.kids.size() == 1 &&
            unit.node.kids[0].op == "num") {
            constants[unit.node.name] = unit.node.kids[0];
        }
    }
    for (const CodeUnit& unit : units) {
        forgetWritten(unit.node, constants);
    }
    if (constants.empty()) {
        return;
    }
    std::erase_if(units, [&](const CodeUnit& unit) {
        return unit.node.op == "decl" && constants.contains(unit.node.name);
    });
    for (CodeUnit& unit : units) {
        std::set<std::string> own;
        collectLocals(unit.node, own);
        std::map<std::string, CodeNode> visible = constants;
        for (const std::string& name : own) {
            visible.erase(name);
        }
        replaceConstants(unit.node, visible);
    }
}

} // namespace

std::vector<CanonicalToken> canonicalForm(std::vector<CodeUnit> units) {
    constantsInlined(units);
    std::map<std::string, Helper> helpers = helpersOf(units);
    // Helpers first take in their own helpers, then the rest take them in.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& [name, helper] : helpers) {
            std::map<std::string, Helper> others = helpers;
            others.erase(name);
            inlineCalls(helper.body, others);
        }
    }
    for (CodeUnit& unit : units) {
        if (!helpers.contains(unit.node.name)) {
            inlineCalls(unit.node, helpers);
        }
    }
    std::vector<std::vector<CanonicalToken>> forms;
    Nodes tables;
    for (CodeUnit& unit : units) {
        if (unit.node.op == "fn") {
            const auto it = helpers.find(unit.node.name);
            if (it != helpers.end() && it->second.inlined > 0) {
                bool stillNamed = false;
                for (const CodeUnit& other : units) {
                    stillNamed =
                        stillNamed || (&other != &unit && mentions(other.node, unit.node.name) &&
                                       !helpers.contains(other.node.name));
                }
                if (!stillNamed) {
                    continue;
                }
            }
            unit.node = canonicalFunction(std::move(unit.node), tables);
        } else {
            for (CodeNode& kid : unit.node.kids) {
                kid = expression(std::move(kid));
            }
        }
        forms.push_back(emitted(unit.node));
    }
    for (const CodeNode& table : tables) {
        forms.push_back(emitted(table));
    }
    std::vector<std::pair<std::vector<std::uint32_t>, std::size_t>> order;
    for (std::size_t f = 0; f < forms.size(); ++f) {
        order.emplace_back(orderKey(forms[f]), f);
    }
    std::sort(order.begin(), order.end());
    std::vector<CanonicalToken> out;
    for (const auto& [key, f] : order) {
        out.insert(out.end(), forms[f].begin(), forms[f].end());
    }
    return out;
}

} // namespace proclog::similar
