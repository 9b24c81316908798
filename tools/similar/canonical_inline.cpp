#include "similar/canonical_steps.h"

#include <algorithm>

namespace proclog::similar::canonical {

namespace {

// A helper called once is inlined up to this many statements: a copy that
// pastes a helper in pastes it whole. One that gives a value after a few
// statements (a read under a lock) is inlined at up to four calls; one that
// only does statements is not, as dead code spread over a copy is.
constexpr std::size_t kInlineOnce = 40;
constexpr std::size_t kInlineStatements = 4;
constexpr std::size_t kInlineCalls = 4;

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

// Statements, counting those in the blocks of ifs and loops.
std::size_t statementCount(const CodeNode& node) {
    std::size_t count = 0;
    for (const CodeNode& kid : node.kids) {
        if (node.op == "block" && kid.op != "none" && !(kid.op == "decl" && kid.kids.empty())) {
            ++count;
        }
        if (kid.op == "block" || kid.op == "if" || kid.op == "while" || kid.op == "for" ||
            kid.op == "do" || kid.op == "switch") {
            count += statementCount(kid);
        }
    }
    return count;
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

} // namespace

void inlineCalls(CodeNode& node, std::map<std::string, Helper>& helpers, int depth) {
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
        } else if ((once || statements == 0) && !hasOp(body, "return") && !hasOp(body, "label") &&
                   statements <= kInlineOnce) {
            // One that does nothing (its code switched off) is nothing at every call.
            helper.body = body;
        } else {
            continue;
        }
        helpers.emplace(fn.name, std::move(helper));
    }
    return helpers;
}

} // namespace proclog::similar::canonical
