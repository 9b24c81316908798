/*
 * Rewrites an expression tree so that different C spellings of one computation end up as the same
 * tree. expression works from the leaves up: it turns steps and self-assignments into compound
 * assignments, unifies pointer and index access, and passes the operands of ! and the tests of ?:
 * through condition and negation. What is left goes to oriented, which picks an operand order from
 * valueHash. That order depends on the operands' content, so a node whose operands change later
 * has to be oriented again.
 */
#include "similar/canonical_steps.h"

#include <algorithm>
#include <map>
#include <set>

namespace proclog::similar::canonical {

namespace {

// Goes by spelling alone: a zero written another way, such as 0L or 00, does not count.
bool isZero(const CodeNode& node) {
    return node.op == "num" &&
           (node.name == "0" || node.name == "'\\0'" || node.name == "0x0" || node.name == "NULL");
}

const std::map<std::string, std::string, std::less<>> kNegated = {
    {"bin:<", "bin:>="}, {"bin:<=", "bin:>"},  {"bin:>", "bin:<="},
    {"bin:>=", "bin:<"}, {"bin:==", "bin:!="}, {"bin:!=", "bin:=="}};
// && and || are left out because C evaluates their left side first and may skip the right, as in p
// && p->f.
const std::set<std::string, std::less<>> kCommutative = {"bin:+", "bin:*",  "bin:&", "bin:|",
                                                         "bin:^", "bin:==", "bin:!="};

// a > b is b < a; a >= b is b <= a; the operands of what commutes in an
// order of their own.
void operandsOf(CodeNode node, const std::string& op, Nodes& operands) {
    // Both sides are opened, so (a + b) + c and a + (b + c) each give a, b, c; a different
    // operator, as in a + b * c, stays whole as one operand.
    if (node.op == op && node.kids.size() == 2) {
        operandsOf(std::move(node.kids[0]), op, operands);
        operandsOf(std::move(node.kids[1]), op, operands);
    } else {
        operands.push_back(std::move(node));
    }
}

} // namespace

CodeNode oriented(CodeNode node) {
    if (node.kids.size() == 2 && (node.op == "bin:>" || node.op == "bin:>=")) {
        node.op = node.op == "bin:>" ? "bin:<" : "bin:<=";
        std::swap(node.kids[0], node.kids[1]);
    }
    if (node.op == "index" && node.kids.size() == 2) {
        // a[i] is i[a] to C.
        if (valueHash(node.kids[1]) < valueHash(node.kids[0])) {
            std::swap(node.kids[0], node.kids[1]);
        }
        return node;
    }
    if (node.kids.size() != 2 || !kCommutative.contains(node.op)) {
        return node;
    }
    // These two may swap sides but not regroup: (2 == 2) == 1 is 1, while 2 == (2 == 1) is 0.
    if (node.op == "bin:==" || node.op == "bin:!=") {
        if (valueHash(node.kids[1]) < valueHash(node.kids[0])) {
            std::swap(node.kids[0], node.kids[1]);
        }
        return node;
    }
    // (a + b) + c is a + (c + b): the terms of a sum in an order of their own.
    Nodes operands;
    // Copied first, as operandsOf compares against it while node is being moved from.
    const std::string op = node.op;
    const std::uint32_t line = node.line;
    operandsOf(std::move(node), op, operands);
    // The index breaks ties, so operands with equal hashes keep their source order. With hashes
    // 30, 10, 20 for c + a + b the order is a, b, c, rebuilt as (a + b) + c.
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
    // !(a < b) first becomes a >= b, then oriented makes it b <= a.
    if (const auto it = kNegated.find(node.op); it != kNegated.end() && node.kids.size() == 2) {
        node.op = it->second;
        return oriented(std::move(node));
    }
    // The operands keep their places, since evaluation order matters: !(a < b && c) is b <= a ||
    // !c.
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
    // The inner condition is reduced first, so !(x == 0) becomes !!x and ends as x.
    if (node.op == "pre:!" && node.kids.size() == 1) {
        return negation(condition(std::move(node.kids[0])));
    }
    return node;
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
            // The right side is already oriented, so x may stand on either side of a commuting
            // operator: x = 1 + x is x += 1. For the others only the left counts, as x = 1 - x is
            // not x -= 1.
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
    // *(a + i) is a[i], a[0] is *a, (*p).f is p->f.
    if (node.op == "pre:*" && node.kids.size() == 1 && node.kids[0].op == "bin:+" &&
        node.kids[0].kids.size() == 2) {
        return oriented(make("index", std::move(node.kids[0].kids), line));
    }
    // Has to come before oriented, which may put the 0 in front, where this test would miss it.
    if (node.op == "index" && node.kids.size() == 2 && isZero(node.kids[1])) {
        return make("pre:*", {std::move(node.kids[0])}, line);
    }
    if (node.op == "member" && node.kids.size() == 1 && node.kids[0].op == "pre:*" &&
        node.kids[0].kids.size() == 1) {
        // Goes through a local because assigning a node directly from its own child would
        // overwrite the owner of what is being moved. As kids are done first, p[0].f arrives here
        // as (*p).f and also becomes p->f.
        CodeNode base = std::move(node.kids[0].kids[0]);
        node.kids[0] = std::move(base);
    }
    if (node.op == "cond" && node.kids.size() == 3) {
        node.kids[0] = condition(std::move(node.kids[0]));
    }
    return oriented(std::move(node));
}

} // namespace proclog::similar::canonical
