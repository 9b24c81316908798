/*
 * Rewrites C statements into one canonical shape, so that code written in different styles comes
 * out as the same tree. blockStatements and statements call each other down the tree: statements
 * rewrites one node into a list of zero or more, and blockStatements splices those lists together,
 * then removes forward gotos, sinks short return tails and turns what follows a leaving if into
 * its else, in that order. Loops, switches and ternaries are reduced to while and if along the
 * way. chainsToTables is a separate pass for trees already in this shape, since it expects x == 0
 * as !x. Value tables found by either route are appended to the caller's `tables`, while a lookup
 * takes their place in the code.
 */
#include "similar/canonical_steps.h"

#include <algorithm>
#include <set>

namespace proclog::similar::canonical {

namespace {

// Statements after an if/else that are copied into both branches.
constexpr std::size_t kSunkTail = 3;

// Declared ahead because statementsBlock needs it and it in turn reaches statementsBlock through
// its if case.
Nodes statements(CodeNode node, Nodes& tables);

// Every loop as while (test) body: a continue that ends the body is none,
// and while (1) { if (!c) break; ... } is while (c) { ... }.
CodeNode loop(CodeNode test, Nodes body, std::uint32_t line) {
    // At the end of the body a continue does what running off the end does, so dropping it changes
    // nothing.
    if (!body.empty() && body.back().op == "continue") {
        body.pop_back();
    }
    const auto onlyBreak = [](const CodeNode& branch) {
        return branch.kids.size() == 1 && branch.kids[0].op == "break";
    };
    // Any other number counts as true, so while (2) is as endless as while (1). A for without a
    // test arrives here with the number 1.
    const bool forever = test.op == "num" && test.name != "0" && test.name != "false";
    // One statement is enough to look for: blockStatements has already moved what followed a
    // leaving if into its else, so while (1) { if (!c) break; S; } comes in as if (!c) { break; }
    // else { S; }.
    if (forever && body.size() == 1 && body[0].op == "if") {
        CodeNode& first = body[0];
        if (onlyBreak(first.kids[1]) && !hasOp(first.kids[2], "break")) {
            // The test is moved out before the body is replaced, because `first` lives inside
            // `body` and is gone after that assignment.
            test = negation(std::move(first.kids[0]));
            body = std::move(first.kids[2].kids);
        } else if (onlyBreak(first.kids[2]) && !hasOp(first.kids[1], "break")) {
            test = std::move(first.kids[0]);
            body = std::move(first.kids[1].kids);
        }
    }
    return make("while", {std::move(test), block(std::move(body), line)}, line);
}

// x = c ? a : b is if (c) x = a; else x = b; and so is a return of one.
CodeNode ternaryAsIf(CodeNode node) {
    const std::uint32_t line = node.line;
    // Plain = alone qualifies; x += c ? a : b stays an expression.
    const bool assigned = node.op == "bin:=" && node.kids.size() == 2 &&
                          node.kids[1].op == "cond" && node.kids[1].kids.size() == 3;
    const bool returned = node.op == "return" && node.kids.size() == 1 &&
                          node.kids[0].op == "cond" && node.kids[0].kids.size() == 3;
    if (!assigned && !returned) {
        return node;
    }
    // Moving the ternary out leaves `node` as a shell, x = (nothing) or return (nothing), which
    // each branch copies and fills with its own value.
    CodeNode choice = std::move(node.kids.back());
    const auto branch = [&](CodeNode value) {
        CodeNode s = node;
        s.kids.back() = std::move(value);
        // Recursing handles nested ternaries: x = c ? a : d ? e : f becomes if (c) x = a; else {
        // if (d) x = e; else x = f; }.
        return block({ternaryAsIf(std::move(s))}, line);
    };
    CodeNode then = branch(std::move(choice.kids[1]));
    CodeNode otherwise = branch(std::move(choice.kids[2]));
    return make("if", {std::move(choice.kids[0]), std::move(then), std::move(otherwise)}, line);
}

// Compares the spelling, not the value: 1 and true match as true, while 0x1 or 1u do not.
bool isTruth(const CodeNode& node, bool truth) {
    static const std::set<std::string, std::less<>> truths = {"1", "true"};
    static const std::set<std::string, std::less<>> falsehoods = {"0", "false"};
    return node.op == "num" && (truth ? truths : falsehoods).contains(node.name);
}

// if (c) return 1; return 0; is return c (and the other way round, !c).
void booleanReturn(CodeNode& node) {
    // The returned value when the branch is exactly one return with a value, otherwise null.
    const auto returnOf = [](const CodeNode& branch) -> const CodeNode* {
        return branch.kids.size() == 1 && branch.kids[0].op == "return" &&
                       branch.kids[0].kids.size() == 1
                   ? &branch.kids[0].kids[0]
                   : nullptr;
    };
    if (node.op != "if") {
        return;
    }
    // Reading kids 1 and 2 relies on an if having three kids, with a block for an absent else,
    // which is how this file builds them.
    const CodeNode* yes = returnOf(node.kids[1]);
    const CodeNode* no = returnOf(node.kids[2]);
    if (yes == nullptr || no == nullptr) {
        return;
    }
    const std::uint32_t line = node.line;
    // Both literals must fit, so if (c) return 1; else return 2; is left alone. `yes` and `no`
    // point into `node` and are not used once it is assigned.
    if (isTruth(*yes, true) && isTruth(*no, false)) {
        node = make("return", {std::move(node.kids[0])}, line);
    } else if (isTruth(*yes, false) && isTruth(*no, true)) {
        node = make("return", {negation(std::move(node.kids[0]))}, line);
    }
}

// Gives a block whatever comes in, so code that looks at a branch can read its kids without a
// check for a bare statement.
CodeNode statementsBlock(CodeNode node, Nodes& tables) {
    Nodes kids = statements(asBlock(std::move(node)), tables);
    // statements answers a block with a list of one block; wrapping that again would add a level
    // that the comparisons of kids.size() with 1 would trip over.
    if (kids.size() == 1 && kids[0].op == "block") {
        return std::move(kids[0]);
    }
    return block(std::move(kids), kids.empty() ? 0 : kids[0].line);
}

// Base 0 reads the C prefixes, so 0x10 is 16 and 010 is 8, and a suffix is ignored, so 10u is 10.
// `otherwise` is also used for a number too large for long.
long caseKey(const CodeNode& label, long otherwise) {
    try {
        return std::stol(label.name, nullptr, 0);
    } catch (...) {
        return otherwise; // an enumerator: in the order written
    }
}

// table[selector] for the value each case gives, as the statement `place`
// (a return, or an assignment to one variable) gave it; the table itself
// goes with the file's other tables.
CodeNode tableLookup(CodeNode selector, std::vector<std::pair<long, CodeNode>> entries,
                     const CodeNode& place, std::uint32_t line, Nodes& tables) {
    // Sorting makes the order of the cases irrelevant: 2, 0, 1 giving c, a, b becomes {a, b, c}.
    // Equal keys keep their written order. The keys are dropped afterwards, so 1, 5, 9 give the
    // same table as 0, 1, 2.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    Nodes values;
    for (auto& entry : entries) {
        values.push_back(std::move(entry.second));
    }
    tables.push_back(make("decl", {make("init", std::move(values), line)}, line));
    // Each lookup uses the same fixed name, so two lookups do not differ by what their tables were
    // called.
    CodeNode lookup = make("index", {make("ref", {}, line, "table"), std::move(selector)}, line);
    if (place.op == "return") {
        return make("return", {std::move(lookup)}, line);
    }
    return make("bin:=", {place.kids[0], std::move(lookup)}, line);
}

// if (x == 0) return a; else if (x == 1) return b; ... is the table
// lookup its switch would be (what is left for the last else, as a
// switch's default, is dropped).
bool chainToTable(CodeNode& node, Nodes& tables) {
    // Entries are copies, so a chain that turns out too short leaves `node` as it was.
    std::vector<std::pair<long, CodeNode>> entries;
    const CodeNode* selector = nullptr;
    const CodeNode* place = nullptr;
    std::string target;
    for (const CodeNode* at = &node; at != nullptr && at->op == "if";) {
        // x == 0 is !x by now.
        const CodeNode& test = at->kids[0];
        static const CodeNode zero = make("num", {}, 0, "0");
        const bool negated = test.op == "pre:!" && test.kids.size() == 1;
        // Accepts !x or x == n, and a then branch of exactly one statement. A link that does not
        // fit ends the walk but not the attempt: the links gathered before it still count.
        if ((!negated && (test.op != "bin:==" || test.kids.size() != 2)) ||
            at->kids[1].kids.size() != 1) {
            break;
        }
        // Index of the constant side, the other side being 1 - value. For 3 == x it is 0, so the
        // key is 3 and the tested value x; for x == 3 it is 1. It is not used for !x, whose key is
        // 0.
        const std::size_t value = negated || test.kids[0].op == "num" ? 0 : 1;
        const CodeNode& key = negated ? zero : test.kids[value];
        const CodeNode& tested = negated ? test.kids[0] : test.kids[1 - value];
        // All links must test the same value, or the chain is no lookup by one selector.
        if (key.op != "num" || (selector != nullptr && !sameValue(*selector, tested))) {
            break;
        }
        const CodeNode& only = at->kids[1].kids[0];
        const bool returns = only.op == "return" && only.kids.size() == 1;
        const bool assigns = only.op == "bin:=" && only.kids.size() == 2;
        // Where the value goes: "return", or a hash of the left side of the assignment. Comparing
        // it with `target` stops a chain that mixes returns with assignments, or that assigns to
        // two different places.
        const std::string into = returns   ? "return"
                                 : assigns ? std::to_string(valueHash(only.kids[0]))
                                           : "";
        if (into.empty() || (!target.empty() && into != target)) {
            break;
        }
        target = into;
        selector = &tested;
        place = &only;
        entries.emplace_back(caseKey(key, static_cast<long>(entries.size())),
                             returns ? only.kids[0] : only.kids[1]);
        const CodeNode& rest = at->kids[2];
        // Goes on only through an else that holds a single if; an else with more in it is the end
        // of the chain.
        at = rest.kids.size() == 1 && rest.kids[0].op == "if" ? &rest.kids[0] : nullptr;
    }
    if (entries.size() < 3) {
        return false;
    }
    // `selector` and `place` point into `node`. The selector is copied for the call and `place` is
    // read during it, both before the assignment replaces the old tree.
    node = tableLookup(*selector, std::move(entries), *place, node.line, tables);
    return true;
}

// A switch as the if chain it is, or a lookup in a table when each case
// only gives one variable (or the return) a value.
Nodes switchStatement(CodeNode node, Nodes& tables) {
    const std::uint32_t line = node.line;
    CodeNode selector = expression(std::move(node.kids[0]));
    // A run of labels that share one body: case 1: case 2: a; b; break; is one group with the
    // labels 1 and 2 and the body a, b, break.
    struct Group {
        Nodes labels; // values; none for default
        bool isDefault = false;
        Nodes body;
    };
    std::vector<Group> groups;
    Nodes flat = asBlock(std::move(node.kids[1])).kids;
    for (CodeNode& kid : flat) {
        CodeNode* at = &kid;
        bool labelled = false;
        // Labels are nested, a case holding the next label or its first statement, so they are
        // peeled off until a plain statement is left. The later statements of a case are siblings
        // in `flat` and join the last group.
        while (at->op == "case" || at->op == "default") {
            // A new group starts only if the last one already has statements; a label after a
            // label with no statement between them joins it.
            if (!labelled && (groups.empty() || !groups.back().body.empty())) {
                groups.emplace_back();
            }
            labelled = true;
            if (at->op == "case") {
                groups.back().labels.push_back(expression(std::move(at->kids[0])));
                at = &at->kids[1];
            } else {
                groups.back().isDefault = true;
                if (at->kids.empty()) {
                    break;
                }
                at = &at->kids[0];
            }
        }
        if (groups.empty()) {
            groups.emplace_back(); // code before any case runs never
        }
        if (at->op != "case" && at->op != "default") {
            groups.back().body.push_back(std::move(*at));
        }
    }
    // The last group is exempt, since nothing follows that it could fall into. One group that
    // falls through keeps the whole switch, because an if chain cannot run two bodies in a row.
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
        if (groups[g].body.empty() || !leaves(groups[g].body.back())) {
            // falls through: kept a switch
            CodeNode body = block({}, line);
            // Written flat, with the labels of a group first, then its default, then its
            // statements, so case 3: default: and default: case 3: come out the same. The breaks
            // stay, as they still mark where a body ends.
            for (Group& group : groups) {
                for (CodeNode& label : group.labels) {
                    body.kids.push_back(
                        make("case", {std::move(label), make("none", {}, line)}, line));
                }
                if (group.isDefault) {
                    body.kids.push_back(make("default", {}, line));
                }
                for (Nodes done = blockStatements(std::move(group.body), tables);
                     CodeNode & s : done) {
                    body.kids.push_back(std::move(s));
                }
            }
            return {make("switch", {std::move(selector), std::move(body)}, line)};
        }
    }
    for (Group& group : groups) {
        // Taken off before blockStatements runs, which could otherwise move the break into the
        // else of an if that leaves.
        if (!group.body.empty() && group.body.back().op == "break") {
            group.body.pop_back();
        }
        group.body = blockStatements(std::move(group.body), tables);
    }
    // Each case one value for one variable, or the value returned: a table.
    const auto givenValue = [](const Group& group) -> const CodeNode* {
        if (group.body.size() != 1) {
            return nullptr;
        }
        const CodeNode& only = group.body[0];
        if (only.op == "bin:=" && only.kids.size() == 2) {
            return &only.kids[1];
        }
        if (only.op == "return" && only.kids.size() == 1) {
            return &only.kids[0];
        }
        return nullptr;
    };
    bool table = groups.size() >= 3;
    std::string target;
    for (const Group& group : groups) {
        if (group.isDefault) {
            continue;
        }
        const CodeNode* value = givenValue(group);
        // The selector merely gives the reference something to bind to when the body is empty;
        // `value` is null then and the loop ends below.
        const CodeNode& only = group.body.empty() ? selector : group.body[0];
        const std::string into =
            only.op == "return"
                ? "return"
                : std::to_string(valueHash(only.kids.empty() ? only : only.kids[0]));
        // Two labels on one body, as in case 1: case 2:, also rule the table out, as does code
        // before the first label, which has none.
        if (value == nullptr || group.labels.size() != 1 || (!target.empty() && target != into)) {
            table = false;
            break;
        }
        target = into;
    }
    if (table) {
        std::vector<std::pair<long, CodeNode>> entries;
        CodeNode place;
        for (Group& group : groups) {
            if (group.isDefault) {
                continue;
            }
            CodeNode& only = group.body[0];
            entries.emplace_back(caseKey(group.labels[0], static_cast<long>(entries.size())),
                                 std::move(only.op == "return" ? only.kids[0] : only.kids[1]));
            // The first case serves as the pattern. Its value has been moved out already, which
            // does no harm: tableLookup reads just the op and, for an assignment, the left side.
            if (place.op.empty()) {
                place = only;
            }
        }
        return {tableLookup(std::move(selector), std::move(entries), place, line, tables)};
    }
    // An if chain, the default last.
    CodeNode chain = block({}, line);
    for (Group& group : groups) {
        if (group.isDefault) {
            chain = block(std::move(group.body), line);
        }
    }
    // Built from the inside out, so the first case ends up outermost: case 1: A, case 2: B,
    // default: C gives if (x == 1) A else if (x == 2) B else C, wherever the default stood.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        if (it->isDefault || it->labels.empty()) {
            continue;
        }
        CodeNode test;
        for (CodeNode& label : it->labels) {
            // The selector is copied for each label; labels 1 and 2 give x == 1 || x == 2.
            // condition brings a test for 0 into the !x form that chainToTable looks for.
            CodeNode equal =
                condition(oriented(make("bin:==", {selector, std::move(label)}, line)));
            test = test.op.empty() ? std::move(equal)
                                   : make("bin:||", {std::move(test), std::move(equal)}, line);
        }
        chain = make("if",
                     {std::move(test), block(std::move(it->body), line), asBlock(std::move(chain))},
                     line);
    }
    return {std::move(chain)};
}

// Returns a list because a statement may vanish (an empty one, a declaration without a value) or
// become several (a for with its init, a label with its statement).
Nodes statements(CodeNode node, Nodes& tables) {
    // Line and op are copied first, since most branches move `node` or its kids away.
    const std::uint32_t line = node.line;
    const std::string op = node.op;
    if (op == "block") {
        return {block(blockStatements(std::move(node.kids), tables), line)};
    }
    if (op == "decls") {
        Nodes out;
        for (CodeNode& kid : node.kids) {
            for (CodeNode& s : statements(std::move(kid), tables)) {
                out.push_back(std::move(s));
            }
        }
        return out;
    }
    if (op == "decl") {
        if (node.kids.empty()) {
            return {};
        }
        // An initialiser becomes a plain assignment, so int x = 1; and int x; x = 1; give the same
        // tree.
        CodeNode target = make("ref", {}, line, node.name);
        return {ternaryAsIf(
            expression(make("bin:=", {std::move(target), std::move(node.kids[0])}, line)))};
    }
    if (op == "for" && node.kids.size() == 4) {
        // for (i = 0; i < n; i++) S; becomes i = 0; while (i < n) { S; i++; }. The step joins the
        // body before blockStatements, so it is treated like a last statement written by hand.
        Nodes out = statements(std::move(node.kids[0]), tables);
        CodeNode test = node.kids[1].op == "none" ? make("num", {}, line, "1")
                                                  : condition(expression(std::move(node.kids[1])));
        Nodes body = asBlock(std::move(node.kids[3])).kids;
        if (node.kids[2].op != "none") {
            body.push_back(std::move(node.kids[2]));
        }
        out.push_back(loop(std::move(test), blockStatements(std::move(body), tables), line));
        return out;
    }
    if ((op == "while" || op == "do") && node.kids.size() == 2) {
        // The test is kid 0 of a while but kid 1 of a do, and the body is the other one. Past this
        // point the two kinds of loop are no longer told apart.
        const std::size_t c = op == "while" ? 0 : 1;
        CodeNode test = condition(expression(std::move(node.kids[c])));
        Nodes body = blockStatements(asBlock(std::move(node.kids[1 - c])).kids, tables);
        return {loop(std::move(test), std::move(body), line)};
    }
    if (op == "if" && node.kids.size() == 3) {
        CodeNode test = condition(expression(std::move(node.kids[0])));
        return {make("if",
                     {std::move(test), statementsBlock(std::move(node.kids[1]), tables),
                      statementsBlock(std::move(node.kids[2]), tables)},
                     line)};
    }
    if (op == "switch" && node.kids.size() == 2) {
        return switchStatement(std::move(node), tables);
    }
    if (op == "label") {
        // The label becomes a node of its own with its statement after it in the list, which is
        // where withoutGotos searches for it.
        Nodes out = {make("label", {}, line, node.name)};
        for (CodeNode& kid : node.kids) {
            for (CodeNode& s : statements(std::move(kid), tables)) {
                out.push_back(std::move(s));
            }
        }
        return out;
    }
    if (op == "return") {
        for (CodeNode& kid : node.kids) {
            kid = expression(std::move(kid));
        }
        return {ternaryAsIf(std::move(node))};
    }
    if (op == "none") {
        return {};
    }
    if (op == "break" || op == "continue" || op == "goto" || op == "case" || op == "default") {
        return {std::move(node)};
    }
    return {ternaryAsIf(expression(std::move(node)))};
}

// if (c) goto out; S...; out: T... is if (c) {} else { S... } T...; a goto
// to the end of the statements it is in likewise.
Nodes withoutGotos(Nodes list, const std::set<std::string>& atEnd) {
    // `atEnd` names labels that stand where this list ends, so that jumping to one is the same as
    // running off the end.
    for (std::size_t i = 0; i < list.size(); ++i) {
        CodeNode& s = list[i];
        // Only an if without an else, whose then branch ends in the goto, is rewritten: the else
        // is where the skipped statements go.
        if (s.op != "if" || s.kids[2].op != "block" || !s.kids[2].kids.empty() ||
            s.kids[1].kids.empty() || s.kids[1].kids.back().op != "goto") {
            continue;
        }
        // A copy, because the goto that holds the name is popped below.
        const std::string label = s.kids[1].kids.back().name;
        std::size_t end = list.size();
        // Searches forward only, so a goto back to an earlier label, which makes a loop, stays.
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (list[j].op == "label" && list[j].name == label) {
                end = j;
                break;
            }
        }
        if (end == list.size() && !atEnd.contains(label)) {
            continue;
        }
        // The skipped statements end where the label stood, so further gotos to it among them
        // resolve as well: if (a) goto out; S; if (b) goto out; T; out: R becomes if (a) {} else {
        // S; if (b) {} else { T; } } R.
        std::set<std::string> inner = atEnd;
        inner.insert(label);
        Nodes skipped(std::make_move_iterator(list.begin() + static_cast<long>(i) + 1),
                      std::make_move_iterator(list.begin() + static_cast<long>(end)));
        // The label goes with the jump: no other goto of the block is left.
        const std::size_t after = end < list.size() ? end + 1 : end;
        Nodes rest(std::make_move_iterator(list.begin() + static_cast<long>(after)),
                   std::make_move_iterator(list.end()));
        s.kids[1].kids.pop_back();
        s.kids[2] = block(withoutGotos(std::move(skipped), inner), s.line);
        // Both tails were moved out above, so this drops empty shells. Shrinking keeps `s` valid,
        // but the push_back below may not, and `s` is not used after it.
        list.resize(i + 1);
        for (CodeNode& r : withoutGotos(std::move(rest), atEnd)) {
            list.push_back(std::move(r));
        }
        break;
    }
    std::erase_if(list,
                  [&](const CodeNode& n) { return n.op == "goto" && atEnd.contains(n.name); });
    return list;
}

// Looks through the whole subtree, nested branches included. The target must be the bare name;
// storing through a member, an index or a pointer does not count.
bool assigns(const CodeNode& node, const std::string& name) {
    if (isAssignment(node.op) && node.kids.size() == 2 && node.kids[0].op == "ref" &&
        node.kids[0].name == name) {
        return true;
    }
    return std::any_of(node.kids.begin(), node.kids.end(),
                       [&](const CodeNode& kid) { return assigns(kid, name); });
}

// An if that sets the result, followed by a short tail that returns it:
// the tail in each branch, as code that jumps to a shared exit with its
// result set is written without one.
void sinkTail(Nodes& list) {
    if (list.empty() || list.back().op != "return" || list.back().kids.size() != 1 ||
        list.back().kids[0].op != "ref") {
        return;
    }
    const std::string result = list.back().kids[0].name;
    // Goes up from the statement before the return while the tail, return included, has at most
    // kSunkTail statements. In a list of 5 it tries indexes 3, 2 and 1, with tails of 1, 2 and 3.
    for (std::size_t i = list.size() - 1; i-- > 0 && list.size() - i - 1 <= kSunkTail;) {
        CodeNode& s = list[i];
        // A branch that leaves does not reach the tail, so copying the tail into it would add dead
        // code; the search goes on further up.
        if (s.op != "if" || !assigns(s, result) || leaves(s.kids[1]) || leaves(s.kids[2])) {
            continue;
        }
        for (std::size_t t = i + 1; t < list.size(); ++t) {
            s.kids[1].kids.push_back(list[t]);
            s.kids[2].kids.push_back(list[t]);
        }
        list.resize(i + 1);
        // Both branches now end in the same return, so an if inside them can take the tail in
        // turn.
        sinkTail(list[i].kids[1].kids);
        sinkTail(list[i].kids[2].kids);
        return;
    }
}

} // namespace

// When the attempt fails, the walk goes into the kids, so a chain is tried again from its next
// else-if: if (p) ... else if (x == 0) ... can still give a table from the second link on.
void chainsToTables(CodeNode& node, Nodes& tables) {
    if (node.op == "if" && chainToTable(node, tables)) {
        return;
    }
    for (CodeNode& kid : node.kids) {
        chainsToTables(kid, tables);
    }
}

Nodes blockStatements(Nodes kids, Nodes& tables) {
    Nodes list;
    for (CodeNode& kid : kids) {
        for (CodeNode& s : statements(std::move(kid), tables)) {
            // Braces alone carry no meaning here: a nested block is spliced in and an empty one
            // dropped. One level is enough, as the inner block was flattened by its own call.
            if (s.op == "block" && !s.kids.empty()) {
                for (CodeNode& inner : s.kids) {
                    list.push_back(std::move(inner));
                }
            } else if (s.op != "block") {
                list.push_back(std::move(s));
            }
        }
    }
    // Both steps must come before the loop below: withoutGotos needs ifs whose else is still empty
    // and sinkTail needs the return at the end of the list, and the loop moves statements into
    // elses.
    list = withoutGotos(std::move(list), {});
    sinkTail(list);
    // An if that leaves the block takes what follows as its else (in an
    // else-if chain whose branches all leave, the last else).
    for (std::size_t i = list.size(); i-- > 0;) {
        // Working backwards means that what is moved is already folded: if (a) return 1; if (b)
        // return 2; return 3; first gives the second if its else, then puts that whole if into the
        // else of the first.
        CodeNode* last = &list[i];
        while (last->op == "if" && leaves(last->kids[1]) && last->kids[2].kids.size() == 1 &&
               last->kids[2].kids[0].op == "if") {
            last = &last->kids[2].kids[0];
        }
        if (i + 1 < list.size() && last->op == "if" && last->kids[2].kids.empty() &&
            leaves(last->kids[1])) {
            Nodes rest(std::make_move_iterator(list.begin() + static_cast<long>(i) + 1),
                       std::make_move_iterator(list.end()));
            last->kids[2] = block(std::move(rest), last->line);
            list.resize(i + 1);
        }
    }
    // Has to wait for the loop above, which makes the return 0 after an if its else; before that
    // booleanReturn would find an empty branch.
    for (CodeNode& s : list) {
        booleanReturn(s);
    }
    return list;
}

} // namespace proclog::similar::canonical
