// The steps of the canonical form (canonical_form.h), one file each: the
// nodes and their tokens, expressions, statements, inlining.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "similar/canonical_form.h"

namespace proclog::similar::canonical {

using Nodes = std::vector<CodeNode>;

// ---- nodes (canonical_nodes.cpp) ----

CodeNode make(std::string op, Nodes kids, std::uint32_t line, std::string name = "");
CodeNode block(Nodes kids, std::uint32_t line);
CodeNode asBlock(CodeNode node);        // a statement as a block of one; none as an empty one
bool isAssignment(std::string_view op); // "bin:=" and the compound ones, not comparisons
bool isJump(const CodeNode& node);
bool leaves(const CodeNode& node); // control never falls out of it to the next statement
bool sameValue(const CodeNode& a, const CodeNode& b);
bool mentions(const CodeNode& node, const std::string& name); // reads, writes or calls it
bool hasOp(const CodeNode& node, std::string_view op);

// The tokens of a statement (or a unit); a value's as a hash.
std::vector<CanonicalToken> emitted(const CodeNode& statement);
std::uint64_t hashOf(const std::vector<CanonicalToken>& tokens);
std::uint64_t valueHash(const CodeNode& node);
// Where a statement (or a unit) goes among those it does not depend on: by
// how it starts, then by the whole of it.
std::vector<std::uint32_t> orderKey(const std::vector<CanonicalToken>& tokens);
std::vector<std::uint32_t> orderKey(const CodeNode& node);

// What a statement reads and writes; "*" is memory and whatever a call does.
struct Effects {
    std::set<std::string> reads, writes;
    bool leaves = false;
};
void effectsOf(const CodeNode& node, Effects& effects, int loops = 0);
bool meets(const std::set<std::string>& a, const std::set<std::string>& b);
bool dependent(const Effects& x, const Effects& y);

// ---- expressions (canonical_expressions.cpp) ----

CodeNode expression(CodeNode node); // an expression in its canonical form
CodeNode condition(CodeNode node);  // and as a condition: x != 0 is x
CodeNode negation(CodeNode node);   // !node, pushed in
CodeNode oriented(CodeNode node);   // comparisons one way, what commutes sorted

// ---- statements (canonical_statements.cpp) ----

// A block's statements in canonical form; the tables that switches became
// go to `tables`.
Nodes blockStatements(Nodes kids, Nodes& tables);
// Else-if chains of one value each as the table lookups they are.
void chainsToTables(CodeNode& node, Nodes& tables);

// ---- inlining (canonical_inline.cpp) ----

struct Helper {
    std::vector<std::string> params;
    CodeNode body; // the returned expression, or a block
    bool returnsValue = false;
    Nodes before; // of a value: the statements that come before its return
    std::size_t inlined = 0;
};
// The static functions of a file small enough to be read where called.
std::map<std::string, Helper> helpersOf(const std::vector<CodeUnit>& units);
void inlineCalls(CodeNode& node, std::map<std::string, Helper>& helpers, int depth = 0);

} // namespace proclog::similar::canonical
