#include "similar/canonical_form.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "similar/c_tokens.h"

namespace proclog::similar {

namespace {

// A helper called once is inlined up to this many statements: a copy that
// pastes a helper in pastes it whole. One that gives a value after a few
// statements (a read under a lock) is inlined at up to four calls; one that
// only does statements is not, as dead code spread over a copy is.
constexpr std::size_t kInlineOnce = 40;
constexpr std::size_t kInlineStatements = 4;
constexpr std::size_t kInlineCalls = 4;
// The tokens of a statement's start that order it among independent ones.
constexpr std::size_t kOrderKeyTokens = 6;
// Statements after an if/else that are copied into both branches.
constexpr std::size_t kSunkTail = 3;

using Nodes = std::vector<CodeNode>;

CodeNode make(std::string op, Nodes kids, std::uint32_t line, std::string name = "") {
    CodeNode node;
    node.op = std::move(op);
    node.name = std::move(name);
    node.kids = std::move(kids);
    node.line = line;
    return node;
}
CodeNode block(Nodes kids, std::uint32_t line) {
    return make("block", std::move(kids), line);
}
CodeNode asBlock(CodeNode node) {
    if (node.op == "block") {
        return node;
    }
    const std::uint32_t line = node.line;
    if (node.op == "none") {
        return block({}, line);
    }
    return block({std::move(node)}, line);
}
// "bin:=" and the compound assignments, not the comparisons.
bool isAssignment(std::string_view op) {
    return op.starts_with("bin:") && op.ends_with("=") && op != "bin:==" && op != "bin:!=" &&
           op != "bin:<=" && op != "bin:>=";
}
bool isJump(const CodeNode& node) {
    return node.op == "return" || node.op == "break" || node.op == "continue" || node.op == "goto";
}
// Whether control never falls out of `node` to the next statement.
bool leaves(const CodeNode& node) {
    if (isJump(node)) {
        return true;
    }
    if (node.op == "block") {
        return !node.kids.empty() && leaves(node.kids.back());
    }
    if (node.op == "if") {
        return leaves(node.kids[1]) && leaves(node.kids[2]);
    }
    return false;
}

// ---- emission and hashes ----------------------------------------------

struct Emitter {
    std::vector<CanonicalToken> out;

    void put(std::string_view text, std::uint32_t line) { out.push_back({tokenKind(text), line}); }

    void statement(const CodeNode& node) {
        const std::string& op = node.op;
        if (op == "block") {
            put("{", node.line);
            for (const CodeNode& kid : node.kids) {
                statement(kid);
            }
            put("}", node.line);
        } else if (op == "if") {
            put("if", node.line);
            value(node.kids[0]);
            statement(node.kids[1]);
            put("else", node.line);
            statement(node.kids[2]);
        } else if (op == "while") {
            put("while", node.line);
            value(node.kids[0]);
            statement(node.kids[1]);
        } else if (op == "switch") {
            put("switch", node.line);
            value(node.kids[0]);
            statement(node.kids[1]);
        } else if (op == "case") {
            put("case", node.line);
            value(node.kids[0]);
            statement(node.kids[1]);
        } else if (op == "default") {
            put("default", node.line);
            for (const CodeNode& kid : node.kids) {
                statement(kid);
            }
        } else if (op == "return") {
            put("return", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
            put(";", node.line);
        } else if (op == "break" || op == "continue" || op == "goto") {
            put(op, node.line);
            put(";", node.line);
        } else if (op == "label" || op == "none") {
            // where a jump lands is no code
        } else if (op == "fn") {
            put("fn", node.line);
            for (const CodeNode& kid : node.kids) {
                if (kid.op == "decl") {
                    put("T", kid.line);
                } else {
                    statement(kid);
                }
            }
        } else if (op == "decl") {
            put("=", node.line);
            put("I", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
            put(";", node.line);
        } else if (isAssignment(op)) {
            put(std::string_view(op).substr(4), node.line);
            value(node.kids[0]);
            value(node.kids[1]);
            put(";", node.line);
        } else {
            value(node);
            put(";", node.line);
        }
    }

    void value(const CodeNode& node) {
        const std::string& op = node.op;
        if (op == "ref") {
            put("I", node.line);
        } else if (op == "num") {
            put("N", node.line);
        } else if (op == "str") {
            put("S", node.line);
        } else if (op == "call") {
            put("(", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
            put(")", node.line);
        } else if (op == "init") {
            put("{", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
            put("}", node.line);
        } else if (op.starts_with("bin:")) {
            std::string_view spelled = std::string_view(op).substr(4);
            // An assignment's value is what it stores: ++x is x + 1.
            if (isAssignment(op) && spelled.size() >= 2) {
                spelled.remove_suffix(1);
            }
            put(spelled.empty() ? std::string_view("=") : spelled, node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
        } else if (op.starts_with("pre:")) {
            put("u" + op.substr(4), node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
        } else if (op.starts_with("post:")) {
            put(op.substr(5) + "u", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
        } else if (op == "member") {
            put(".", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
        } else if (op == "index") {
            put("[", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
        } else if (op == "cond") {
            put("?", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
        } else if (op == "sizeof") {
            put("sizeof", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
        } else if (op == "none") {
            put("N", node.line);
        } else {
            put("?", node.line);
            put("(", node.line);
            for (const CodeNode& kid : node.kids) {
                value(kid);
            }
            put(")", node.line);
        }
    }
};

std::uint64_t hashOf(const std::vector<CanonicalToken>& tokens) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const CanonicalToken& token : tokens) {
        hash = (hash ^ token.kind) * 0x100000001b3ull;
    }
    return hash;
}
std::uint64_t valueHash(const CodeNode& node) {
    Emitter emitter;
    emitter.value(node);
    return hashOf(emitter.out);
}

// ---- expressions ----------------------------------------------------------

bool isZero(const CodeNode& node) {
    return node.op == "num" &&
           (node.name == "0" || node.name == "'\\0'" || node.name == "0x0" || node.name == "NULL");
}

const std::map<std::string, std::string, std::less<>> kNegated = {
    {"bin:<", "bin:>="}, {"bin:<=", "bin:>"},  {"bin:>", "bin:<="},
    {"bin:>=", "bin:<"}, {"bin:==", "bin:!="}, {"bin:!=", "bin:=="}};
const std::set<std::string, std::less<>> kCommutative = {"bin:+", "bin:*",  "bin:&", "bin:|",
                                                         "bin:^", "bin:==", "bin:!="};

CodeNode expression(CodeNode node);

// a > b is b < a; a >= b is b <= a; the operands of what commutes in an
// order of their own.
void operandsOf(CodeNode node, const std::string& op, Nodes& operands) {
    if (node.op == op && node.kids.size() == 2) {
        operandsOf(std::move(node.kids[0]), op, operands);
        operandsOf(std::move(node.kids[1]), op, operands);
    } else {
        operands.push_back(std::move(node));
    }
}

CodeNode oriented(CodeNode node) {
    if (node.kids.size() == 2 && (node.op == "bin:>" || node.op == "bin:>=")) {
        node.op = node.op == "bin:>" ? "bin:<" : "bin:<=";
        std::swap(node.kids[0], node.kids[1]);
    }
    if (node.kids.size() != 2 || !kCommutative.contains(node.op)) {
        return node;
    }
    if (node.op == "bin:==" || node.op == "bin:!=") {
        if (valueHash(node.kids[1]) < valueHash(node.kids[0])) {
            std::swap(node.kids[0], node.kids[1]);
        }
        return node;
    }
    // (a + b) + c is a + (c + b): the terms of a sum in an order of their own.
    Nodes operands;
    const std::string op = node.op;
    const std::uint32_t line = node.line;
    operandsOf(std::move(node), op, operands);
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        order.emplace_back(valueHash(operands[i]), i);
    }
    std::sort(order.begin(), order.end());
    CodeNode sum = std::move(operands[order[0].second]);
    for (std::size_t i = 1; i < order.size(); ++i) {
        sum = make(op, {std::move(sum), std::move(operands[order[i].second])}, line);
    }
    return sum;
}

CodeNode negation(CodeNode node) {
    if (node.op == "pre:!" && node.kids.size() == 1) {
        return std::move(node.kids[0]);
    }
    if (const auto it = kNegated.find(node.op); it != kNegated.end() && node.kids.size() == 2) {
        node.op = it->second;
        return oriented(std::move(node));
    }
    if ((node.op == "bin:&&" || node.op == "bin:||") && node.kids.size() == 2) {
        node.op = node.op == "bin:&&" ? "bin:||" : "bin:&&";
        node.kids[0] = negation(std::move(node.kids[0]));
        node.kids[1] = negation(std::move(node.kids[1]));
        return node;
    }
    const std::uint32_t line = node.line;
    return make("pre:!", {std::move(node)}, line);
}

// In a condition, x != 0 is x and x == 0 is !x.
CodeNode condition(CodeNode node) {
    if ((node.op == "bin:!=" || node.op == "bin:==") && node.kids.size() == 2) {
        for (int side = 0; side < 2; ++side) {
            if (isZero(node.kids[static_cast<std::size_t>(side)])) {
                CodeNode other = std::move(node.kids[static_cast<std::size_t>(1 - side)]);
                return node.op == "bin:!=" ? other : negation(std::move(other));
            }
        }
    }
    if ((node.op == "bin:&&" || node.op == "bin:||") && node.kids.size() == 2) {
        node.kids[0] = condition(std::move(node.kids[0]));
        node.kids[1] = condition(std::move(node.kids[1]));
    }
    if (node.op == "pre:!" && node.kids.size() == 1) {
        return negation(condition(std::move(node.kids[0])));
    }
    return node;
}

bool sameValue(const CodeNode& a, const CodeNode& b) {
    if (a.op != b.op || a.name != b.name || a.kids.size() != b.kids.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.kids.size(); ++i) {
        if (!sameValue(a.kids[i], b.kids[i])) {
            return false;
        }
    }
    return true;
}

CodeNode expression(CodeNode node) {
    for (CodeNode& kid : node.kids) {
        kid = expression(std::move(kid));
    }
    const std::uint32_t line = node.line;
    if ((node.op == "pre:++" || node.op == "post:++" || node.op == "pre:--" ||
         node.op == "post:--") &&
        node.kids.size() == 1) {
        CodeNode one = make("num", {}, line, "1");
        return make(node.op.ends_with("++") ? "bin:+=" : "bin:-=",
                    {std::move(node.kids[0]), std::move(one)}, line);
    }
    if (node.op == "bin:=" && node.kids.size() == 2 && node.kids[1].kids.size() == 2) {
        // x = x + e is x += e (and so for every operator that has one).
        CodeNode& right = node.kids[1];
        static const std::set<std::string, std::less<>> compounds = {
            "bin:+", "bin:-", "bin:*", "bin:/",  "bin:%",
            "bin:&", "bin:|", "bin:^", "bin:<<", "bin:>>"};
        if (compounds.contains(right.op)) {
            const bool commutes = kCommutative.contains(right.op);
            for (std::size_t side = 0; side < (commutes ? 2u : 1u); ++side) {
                if (sameValue(right.kids[side], node.kids[0])) {
                    CodeNode rest = std::move(right.kids[1 - side]);
                    return make(right.op + "=", {std::move(node.kids[0]), std::move(rest)}, line);
                }
            }
        }
    }
    if (node.op == "pre:!" && node.kids.size() == 1) {
        return negation(condition(std::move(node.kids[0])));
    }
    if (node.op == "pre:+" && node.kids.size() == 1) {
        return std::move(node.kids[0]);
    }
    if (node.op == "cond" && node.kids.size() == 3) {
        node.kids[0] = condition(std::move(node.kids[0]));
    }
    return oriented(std::move(node));
}

// ---- statements -----------------------------------------------------------

Nodes statements(CodeNode node);

CodeNode statementsBlock(CodeNode node) {
    Nodes kids = statements(asBlock(std::move(node)));
    if (kids.size() == 1 && kids[0].op == "block") {
        return std::move(kids[0]);
    }
    return block(std::move(kids), kids.empty() ? 0 : kids[0].line);
}

Nodes blockStatements(Nodes kids);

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
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    Nodes values;
    for (auto& entry : entries) {
        values.push_back(std::move(entry.second));
    }
    tables.push_back(make("decl", {make("init", std::move(values), line)}, line));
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
    std::vector<std::pair<long, CodeNode>> entries;
    const CodeNode* selector = nullptr;
    const CodeNode* place = nullptr;
    std::string target;
    for (const CodeNode* at = &node; at != nullptr && at->op == "if";) {
        // x == 0 is !x by now.
        const CodeNode& test = at->kids[0];
        static const CodeNode zero = make("num", {}, 0, "0");
        const bool negated = test.op == "pre:!" && test.kids.size() == 1;
        if ((!negated && (test.op != "bin:==" || test.kids.size() != 2)) ||
            at->kids[1].kids.size() != 1) {
            break;
        }
        const std::size_t value = negated || test.kids[0].op == "num" ? 0 : 1;
        const CodeNode& key = negated ? zero : test.kids[value];
        const CodeNode& tested = negated ? test.kids[0] : test.kids[1 - value];
        if (key.op != "num" || (selector != nullptr && !sameValue(*selector, tested))) {
            break;
        }
        const CodeNode& only = at->kids[1].kids[0];
        const bool returns = only.op == "return" && only.kids.size() == 1;
        const bool assigns = only.op == "bin:=" && only.kids.size() == 2;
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
        at = rest.kids.size() == 1 && rest.kids[0].op == "if" ? &rest.kids[0] : nullptr;
    }
    if (entries.size() < 3) {
        return false;
    }
    node = tableLookup(*selector, std::move(entries), *place, node.line, tables);
    return true;
}

void chainsToTables(CodeNode& node, Nodes& tables) {
    if (node.op == "if" && chainToTable(node, tables)) {
        return;
    }
    for (CodeNode& kid : node.kids) {
        chainsToTables(kid, tables);
    }
}

// A switch as the if chain it is, or a lookup in a table when each case
// only gives one variable (or the return) a value.
Nodes switchStatement(CodeNode node, Nodes& tables) {
    const std::uint32_t line = node.line;
    CodeNode selector = expression(std::move(node.kids[0]));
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
        while (at->op == "case" || at->op == "default") {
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
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
        if (groups[g].body.empty() || !leaves(groups[g].body.back())) {
            // falls through: kept a switch
            CodeNode body = block({}, line);
            for (Group& group : groups) {
                for (CodeNode& label : group.labels) {
                    body.kids.push_back(
                        make("case", {std::move(label), make("none", {}, line)}, line));
                }
                if (group.isDefault) {
                    body.kids.push_back(make("default", {}, line));
                }
                for (Nodes done = blockStatements(std::move(group.body)); CodeNode & s : done) {
                    body.kids.push_back(std::move(s));
                }
            }
            return {make("switch", {std::move(selector), std::move(body)}, line)};
        }
    }
    for (Group& group : groups) {
        if (!group.body.empty() && group.body.back().op == "break") {
            group.body.pop_back();
        }
        group.body = blockStatements(std::move(group.body));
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
        const CodeNode& only = group.body.empty() ? selector : group.body[0];
        const std::string into =
            only.op == "return"
                ? "return"
                : std::to_string(valueHash(only.kids.empty() ? only : only.kids[0]));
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
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        if (it->isDefault || it->labels.empty()) {
            continue;
        }
        CodeNode test;
        for (CodeNode& label : it->labels) {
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

thread_local Nodes* tableSink = nullptr;

Nodes statements(CodeNode node) {
    const std::uint32_t line = node.line;
    const std::string op = node.op;
    if (op == "block") {
        return {block(blockStatements(std::move(node.kids)), line)};
    }
    if (op == "decl") {
        if (node.kids.empty()) {
            return {};
        }
        CodeNode target = make("ref", {}, line, node.name);
        return {expression(make("bin:=", {std::move(target), std::move(node.kids[0])}, line))};
    }
    if (op == "for" && node.kids.size() == 4) {
        Nodes out = statements(std::move(node.kids[0]));
        CodeNode test = node.kids[1].op == "none" ? make("num", {}, line, "1")
                                                  : condition(expression(std::move(node.kids[1])));
        Nodes body = asBlock(std::move(node.kids[3])).kids;
        if (node.kids[2].op != "none") {
            body.push_back(std::move(node.kids[2]));
        }
        out.push_back(
            make("while", {std::move(test), block(blockStatements(std::move(body)), line)}, line));
        return out;
    }
    if ((op == "while" || op == "do") && node.kids.size() == 2) {
        const std::size_t c = op == "while" ? 0 : 1;
        CodeNode test = condition(expression(std::move(node.kids[c])));
        Nodes body = blockStatements(asBlock(std::move(node.kids[1 - c])).kids);
        if (!body.empty() && body.back().op == "continue") {
            body.pop_back();
        }
        return {make("while", {std::move(test), block(std::move(body), line)}, line)};
    }
    if (op == "if" && node.kids.size() == 3) {
        CodeNode test = condition(expression(std::move(node.kids[0])));
        return {make("if",
                     {std::move(test), statementsBlock(std::move(node.kids[1])),
                      statementsBlock(std::move(node.kids[2]))},
                     line)};
    }
    if (op == "switch" && node.kids.size() == 2) {
        Nodes none;
        return switchStatement(std::move(node), tableSink != nullptr ? *tableSink : none);
    }
    if (op == "label") {
        Nodes out = {make("label", {}, line, node.name)};
        for (CodeNode& kid : node.kids) {
            for (CodeNode& s : statements(std::move(kid))) {
                out.push_back(std::move(s));
            }
        }
        return out;
    }
    if (op == "return") {
        for (CodeNode& kid : node.kids) {
            kid = expression(std::move(kid));
        }
        return {std::move(node)};
    }
    if (op == "none") {
        return {};
    }
    if (op == "break" || op == "continue" || op == "goto" || op == "case" || op == "default") {
        return {std::move(node)};
    }
    return {expression(std::move(node))};
}

// if (c) goto out; S...; out: T... is if (c) {} else { S... } T...; a goto
// to the end of the statements it is in likewise.
Nodes withoutGotos(Nodes list, const std::set<std::string>& atEnd) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        CodeNode& s = list[i];
        if (s.op != "if" || s.kids[2].op != "block" || !s.kids[2].kids.empty() ||
            s.kids[1].kids.empty() || s.kids[1].kids.back().op != "goto") {
            continue;
        }
        const std::string label = s.kids[1].kids.back().name;
        std::size_t end = list.size();
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (list[j].op == "label" && list[j].name == label) {
                end = j;
                break;
            }
        }
        if (end == list.size() && !atEnd.contains(label)) {
            continue;
        }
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
    for (std::size_t i = list.size() - 1; i-- > 0 && list.size() - i - 1 <= kSunkTail;) {
        CodeNode& s = list[i];
        if (s.op != "if" || !assigns(s, result) || leaves(s.kids[1]) || leaves(s.kids[2])) {
            continue;
        }
        for (std::size_t t = i + 1; t < list.size(); ++t) {
            s.kids[1].kids.push_back(list[t]);
            s.kids[2].kids.push_back(list[t]);
        }
        list.resize(i + 1);
        sinkTail(list[i].kids[1].kids);
        sinkTail(list[i].kids[2].kids);
        return;
    }
}

Nodes blockStatements(Nodes kids) {
    Nodes list;
    for (CodeNode& kid : kids) {
        for (CodeNode& s : statements(std::move(kid))) {
            if (s.op == "block" && !s.kids.empty()) {
                for (CodeNode& inner : s.kids) {
                    list.push_back(std::move(inner));
                }
            } else if (s.op != "block") {
                list.push_back(std::move(s));
            }
        }
    }
    list = withoutGotos(std::move(list), {});
    sinkTail(list);
    // An if that leaves the block takes what follows as its else (in an
    // else-if chain whose branches all leave, the last else).
    for (std::size_t i = list.size(); i-- > 0;) {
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
    return list;
}

// ---- inlining -------------------------------------------------------------

struct Helper {
    std::vector<std::string> params;
    CodeNode body; // the returned expression, or a block
    bool returnsValue = false;
    Nodes before; // of a value: the statements that come before its return
    std::size_t inlined = 0;
};

// The call of a helper whose value needs statements first, in the parts of
// `node` that run once before it (not a loop's condition).
CodeNode* hoistableCall(CodeNode& node, std::map<std::string, Helper>& helpers, bool head = true) {
    if (head) {
        const std::string& op = node.op;
        if (op == "block" || op == "while" || op == "for" || op == "do" || op == "label") {
            return nullptr;
        }
        if (op == "if" || op == "switch") {
            return node.kids.empty() ? nullptr : hoistableCall(node.kids[0], helpers, false);
        }
    }
    if (node.op == "call") {
        const auto it = helpers.find(node.name);
        if (it != helpers.end() && !it->second.before.empty() &&
            node.kids.size() == it->second.params.size() + 1) {
            return &node;
        }
    }
    for (CodeNode& kid : node.kids) {
        if (CodeNode* call = hoistableCall(kid, helpers, false)) {
            return call;
        }
    }
    return nullptr;
}

void substitute(CodeNode& node, const std::map<std::string, const CodeNode*>& with,
                std::uint32_t line) {
    node.line = line;
    if (node.op == "ref") {
        if (const auto it = with.find(node.name); it != with.end()) {
            node = *it->second;
            return;
        }
    }
    for (CodeNode& kid : node.kids) {
        substitute(kid, with, line);
    }
}

std::map<std::string, const CodeNode*> bindings(const Helper& helper, const CodeNode& call) {
    std::map<std::string, const CodeNode*> with;
    for (std::size_t i = 0; i < helper.params.size(); ++i) {
        with[helper.params[i]] = &call.kids[i + 1];
    }
    return with;
}

void inlineCalls(CodeNode& node, std::map<std::string, Helper>& helpers, int depth = 0) {
    if (depth > 256) {
        return;
    }
    // A statement that is a call, as the body of an if or a loop, is a block
    // of one, so that a helper can be inlined there too.
    static const std::map<std::string, std::vector<std::size_t>, std::less<>> bodies = {
        {"if", {1, 2}}, {"while", {1}},   {"do", {0}},   {"for", {3}},
        {"case", {1}},  {"default", {0}}, {"label", {0}}};
    if (const auto it = bodies.find(node.op); it != bodies.end()) {
        for (const std::size_t at : it->second) {
            if (at < node.kids.size() && node.kids[at].op == "call") {
                const std::uint32_t line = node.kids[at].line;
                node.kids[at] = block({std::move(node.kids[at])}, line);
            }
        }
    }
    if (node.op == "block") {
        Nodes out;
        for (CodeNode& kid : node.kids) {
            // x = helper(); is the helper's statements, then x = its value.
            for (int times = 0; times < 8; ++times) {
                CodeNode* call = hoistableCall(kid, helpers);
                if (call == nullptr) {
                    break;
                }
                Helper& helper = helpers.at(call->name);
                const auto with = bindings(helper, *call);
                for (CodeNode s : helper.before) {
                    substitute(s, with, call->line);
                    out.push_back(std::move(s));
                }
                CodeNode value = helper.body;
                substitute(value, with, call->line);
                ++helper.inlined;
                *call = std::move(value);
            }
            if (kid.op == "call") {
                const auto it = helpers.find(kid.name);
                if (it != helpers.end() && !it->second.returnsValue &&
                    kid.kids.size() == it->second.params.size() + 1) {
                    CodeNode body = it->second.body;
                    substitute(body, bindings(it->second, kid), kid.line);
                    ++it->second.inlined;
                    for (CodeNode& s : body.kids) {
                        out.push_back(std::move(s));
                    }
                    continue;
                }
            }
            out.push_back(std::move(kid));
        }
        node.kids = std::move(out);
    }
    for (CodeNode& kid : node.kids) {
        inlineCalls(kid, helpers, depth + 1);
    }
    if (node.op == "call") {
        const auto it = helpers.find(node.name);
        if (it != helpers.end() && it->second.returnsValue && it->second.before.empty() &&
            node.kids.size() == it->second.params.size() + 1) {
            CodeNode body = it->second.body;
            substitute(body, bindings(it->second, node), node.line);
            ++it->second.inlined;
            node = std::move(body);
        }
    }
}

// Statements, counting those in the blocks of ifs and loops.
std::size_t statementCount(const CodeNode& node) {
    std::size_t count = 0;
    for (const CodeNode& kid : node.kids) {
        if (node.op == "block" && !(kid.op == "decl" && kid.kids.empty())) {
            ++count;
        }
        if (kid.op == "block" || kid.op == "if" || kid.op == "while" || kid.op == "for" ||
            kid.op == "do" || kid.op == "switch") {
            count += statementCount(kid);
        }
    }
    return count;
}

bool mentions(const CodeNode& node, const std::string& name) {
    if ((node.op == "ref" || node.op == "call") && node.name == name) {
        return true;
    }
    return std::any_of(node.kids.begin(), node.kids.end(),
                       [&](const CodeNode& kid) { return mentions(kid, name); });
}

bool hasOp(const CodeNode& node, std::string_view op) {
    return node.op == op || std::any_of(node.kids.begin(), node.kids.end(),
                                        [&](const CodeNode& kid) { return hasOp(kid, op); });
}

// How often each function is called, by name.
void countCalls(const CodeNode& node, std::map<std::string, std::size_t>& calls) {
    if (node.op == "call") {
        ++calls[node.name];
    }
    for (const CodeNode& kid : node.kids) {
        countCalls(kid, calls);
    }
}

// Static functions small enough to be read where they are called: one that
// returns an expression wherever it is called, the others as kInlineOnce
// and kInlineStatements say.
std::map<std::string, Helper> helpersOf(const std::vector<CodeUnit>& units) {
    std::map<std::string, std::size_t> calls;
    for (const CodeUnit& unit : units) {
        countCalls(unit.node, calls);
    }
    std::map<std::string, Helper> helpers;
    for (const CodeUnit& unit : units) {
        const CodeNode& fn = unit.node;
        if (!unit.isStatic || fn.op != "fn" || fn.kids.empty() ||
            mentions(fn.kids.back(), fn.name)) {
            continue;
        }
        Helper helper;
        for (std::size_t i = 0; i + 1 < fn.kids.size(); ++i) {
            helper.params.push_back(fn.kids[i].name);
        }
        const CodeNode& body = fn.kids.back();
        const bool once = calls[fn.name] == 1;
        const std::size_t statements = statementCount(body);
        const bool endsInValue = !body.kids.empty() && body.kids.back().op == "return" &&
                                 body.kids.back().kids.size() == 1;
        if (body.kids.size() == 1 && endsInValue) {
            helper.returnsValue = true;
            helper.body = body.kids[0].kids[0];
        } else if (endsInValue && !hasOp(body, "label") &&
                   (once ? statements <= kInlineOnce
                         : statements <= kInlineStatements && calls[fn.name] <= kInlineCalls)) {
            Nodes before(body.kids.begin(), body.kids.end() - 1);
            if (std::any_of(before.begin(), before.end(),
                            [](const CodeNode& s) { return hasOp(s, "return"); })) {
                continue;
            }
            helper.returnsValue = true;
            helper.body = body.kids.back().kids[0];
            helper.before = std::move(before);
        } else if (once && !hasOp(body, "return") && !hasOp(body, "label") &&
                   statements <= kInlineOnce) {
            helper.body = body;
        } else {
            continue;
        }
        helpers.emplace(fn.name, std::move(helper));
    }
    return helpers;
}

// ---- locals ----------------------------------------------------------------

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

// What a statement reads and writes; "*" is memory and whatever a call does.
struct Effects {
    std::set<std::string> reads, writes;
    bool leaves = false;
};

void effectsOf(const CodeNode& node, Effects& effects, int loops = 0) {
    const std::string& op = node.op;
    if (op == "ref") {
        effects.reads.insert(node.name);
        return;
    }
    if (op == "return" || op == "goto" || op == "label" ||
        ((op == "break" || op == "continue") && loops == 0)) {
        effects.leaves = true;
    }
    if (op == "call") {
        effects.reads.insert("*");
        effects.writes.insert("*");
    }
    if (op == "member" || op == "index" || op == "pre:*") {
        effects.reads.insert("*");
    }
    if (op == "pre:&" && !node.kids.empty() && node.kids[0].op == "ref") {
        effects.writes.insert(node.kids[0].name);
    }
    const bool assigns = isAssignment(op) && node.kids.size() == 2;
    if (assigns) {
        const CodeNode& target = node.kids[0];
        effects.writes.insert(target.op == "ref" ? target.name : "*");
    }
    const int inner = loops + ((op == "while" || op == "switch") ? 1 : 0);
    for (const CodeNode& kid : node.kids) {
        effectsOf(kid, effects, inner);
    }
}

bool meets(const std::set<std::string>& a, const std::set<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return b.contains(x); });
}

bool dependent(const Effects& x, const Effects& y) {
    return x.leaves || y.leaves || meets(x.writes, y.reads) || meets(x.writes, y.writes) ||
           meets(y.writes, x.reads);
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
        for (std::size_t j = i + 1; j < node.kids.size(); ++j) {
            if (mentions(node.kids[j], name)) {
                const CodeNode& use = node.kids[j];
                const bool returned = use.op == "return" && use.kids.size() == 1 &&
                                      use.kids[0].op == "ref" && use.kids[0].name == name;
                if (!once && !returned) {
                    break;
                }
                // A call's value may not move past another statement.
                if (given.writes.contains("*") && j != i + 1) {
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
        for (std::size_t j = i + 1; j < node.kids.size(); ++j) {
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

// ---- the final shape ---------------------------------------------------------

// Where a statement goes among those it does not depend on: by how it
// starts (which a line of dead code inside it does not change), then by
// the whole of it.
std::vector<std::uint32_t> orderKey(const std::vector<CanonicalToken>& tokens) {
    std::vector<std::uint32_t> key;
    for (std::size_t i = 0; i < tokens.size() && i < kOrderKeyTokens; ++i) {
        key.push_back(tokens[i].kind);
    }
    key.resize(kOrderKeyTokens, 0);
    const std::uint64_t whole = hashOf(tokens);
    key.push_back(static_cast<std::uint32_t>(whole >> 32));
    key.push_back(static_cast<std::uint32_t>(whole));
    return key;
}
std::vector<std::uint32_t> orderKey(const CodeNode& node) {
    Emitter emitter;
    emitter.statement(node);
    return orderKey(emitter.out);
}

// Inner parts first: an if and its inversion as the one whose condition
// comes first; a block's independent statements in an order of their own.
void finish(CodeNode& node) {
    for (CodeNode& kid : node.kids) {
        finish(kid);
    }
    if (node.op.starts_with("bin:")) {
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
    if (node.op != "block" || node.kids.size() < 2) {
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
    tableSink = &tables;
    Nodes kids = blockStatements(std::move(body.kids));
    tableSink = nullptr;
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

} // namespace

std::vector<CanonicalToken> canonicalForm(std::vector<CodeUnit> units) {
    std::map<std::string, Helper> helpers = helpersOf(units);
    std::map<std::string, std::size_t> unitOf;
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (units[u].node.op == "fn") {
            unitOf[units[u].node.name] = u;
        }
    }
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
        Emitter emitter;
        emitter.statement(unit.node);
        forms.push_back(std::move(emitter.out));
    }
    for (const CodeNode& table : tables) {
        Emitter emitter;
        emitter.statement(table);
        forms.push_back(std::move(emitter.out));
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
