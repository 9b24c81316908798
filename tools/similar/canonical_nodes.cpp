/*
 * Writes a CodeNode tree out as a flat run of tokens in which variables, numbers and strings are
 * reduced to their kind, and answers what is needed to compare and reorder such trees. The
 * emitter's statement method handles control flow and hands expressions to value, which never
 * calls back into statement. Hashes and order keys are built from the emitted tokens, while
 * sameValue and effectsOf read the tree itself. effectsOf collects what a statement reads, writes
 * and leaves, and dependent compares two such results to tell whether the pair must keep its
 * order.
 */
#include "similar/canonical_steps.h"

#include <algorithm>

#include "similar/c_tokens.h"

namespace proclog::similar::canonical {

namespace {

// The tokens of a statement's start that order it among independent ones.
constexpr std::size_t kOrderKeyTokens = 6;

// Renaming a variable or changing a number leaves `out` the same: `a = b + 1` and `x = y + 7` both
// give `= I + I N ;`. Only nodes marked kernelName keep their name. Operators go before their
// operands, so the source's parentheses need no tokens.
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
            // Three kids are required, as kids[2] is read unchecked. A missing else is a none
            // node, which adds nothing, but the `else` token is still written.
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
            // Of the parameters only their number counts: `f(int a, char *b)` opens with `fn T T`.
            for (const CodeNode& kid : node.kids) {
                if (kid.op == "decl") {
                    put("T", kid.line);
                } else {
                    statement(kid);
                }
            }
        } else if (op == "decl") {
            // Written like an assignment, so `int x = 5;` and `x = 5;` both give `= I N ;`.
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
            put(node.kernelName ? "I:" + node.name : std::string("I"), node.line);
        } else if (op == "num") {
            put("N", node.line);
        } else if (op == "str") {
            put("S", node.line);
        } else if (op == "call") {
            // A call takes any number of kids, so unlike an operator it needs a closing token to
            // show where it ends.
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
            // The `u` keeps unary apart from binary: `-a` starts with `u-`, `a - b` with `-`.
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
            put(node.kernelName ? "." + node.name : std::string("."), node.line);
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
            // A missing expression counts as a number, so a while node with a none condition gives
            // the same tokens as `while (1)`.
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

} // namespace

CodeNode make(std::string op, Nodes kids, std::uint32_t line, std::string name) {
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
// Gives a body one shape with or without braces: a lone `;` becomes an empty block, and any other
// single statement is wrapped.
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
    // Errs towards false: a block is judged by its last statement alone, and a loop is never taken
    // to leave, not even `while (1)`. An `if` with a none node for its else does not leave either.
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

std::vector<CanonicalToken> emitted(const CodeNode& statement) {
    Emitter emitter;
    emitter.statement(statement);
    // `out` is a member, not a local of this function, so without the move it would be copied.
    return std::move(emitter.out);
}

// Lines are not mixed in, so the same code further down a file hashes the same. The unsigned
// product wraps on overflow, which is well defined.
std::uint64_t hashOf(const std::vector<CanonicalToken>& tokens) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const CanonicalToken& token : tokens) {
        hash = (hash ^ token.kind) * 0x100000001b3ull;
    }
    return hash;
}
// Equal hashes speak for the same shape, not the same value: `a + 1` and `b + 2` are both `+ I N`.
std::uint64_t valueHash(const CodeNode& node) {
    Emitter emitter;
    emitter.value(node);
    return hashOf(emitter.out);
}

// Stricter than valueHash, since names count here. Lines and kernelName are not compared.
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

// Adds to `effects` and never clears it. `*` is one shared name for whatever is reached through a
// call, member, index or dereference. `loops` counts the loops and switches entered on the way
// down.
void effectsOf(const CodeNode& node, Effects& effects, int loops) {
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
    // Once its address is taken, a variable can change through the pointer, so `&x` counts as a
    // write of x.
    if (op == "pre:&" && !node.kids.empty() && node.kids[0].op == "ref") {
        effects.writes.insert(node.kids[0].name);
    }
    const bool assigns = isAssignment(op) && node.kids.size() == 2;
    if (assigns) {
        const CodeNode& target = node.kids[0];
        // The target is visited again below as a kid, so `x = 1` both reads and writes x.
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

// Two statements that only read the same thing may swap. Two calls may not, since each reads and
// writes `*`, and nothing may cross a statement that leaves.
bool dependent(const Effects& x, const Effects& y) {
    return x.leaves || y.leaves || meets(x.writes, y.reads) || meets(x.writes, y.writes) ||
           meets(y.writes, x.reads);
}

// Where a statement goes among those it does not depend on: by how it
// starts (which a line of dead code inside it does not change), then by
// the whole of it.
std::vector<std::uint32_t> orderKey(const std::vector<CanonicalToken>& tokens) {
    std::vector<std::uint32_t> key;
    for (std::size_t i = 0; i < tokens.size() && i < kOrderKeyTokens; ++i) {
        key.push_back(tokens[i].kind);
    }
    // Padding keeps each key eight entries long with the hash in the last two: `break;` gives two
    // kinds, four zeros, then the halves. Without it, a short statement's hash would be compared
    // with a longer one's token kinds.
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

} // namespace proclog::similar::canonical
