// One form for the many spellings of the same C code, so that a copy
// rewritten statement by statement still matches what it was taken from.
#pragma once

#include <cstdint>
#include <vector>

#include "similar/canonical_parse.h"

namespace proclog::similar {

struct CanonicalToken {
    std::uint32_t kind = 0; // as tokenKind gives it
    std::uint32_t line = 0; // of the source, from 0
};

// The units of one file in their canonical form, one after the other in an
// order of their own (so that moving a function changes nothing):
// - names are gone (every one an identifier), casts and parentheses too;
// - a comparison points one way (a > b is b < a), a negation is pushed into
//   what it negates (!(a > b) is a <= b), x != 0 in a condition is x; the
//   terms of a sum (or a product, &, |, ^) are in an order of their own;
// - x++, ++x, x += 1 and x = x + 1 are one form, whose value is x + 1;
// - x = c ? a : b is an if; if (c) return 1; return 0; is return c;
// - *(a + i) is a[i] (as i[a] is), a[0] is *a, (*p).f is p->f;
// - a declaration with an initialiser is an assignment, one without none;
// - for, while and do are one loop (a for's start before it, its step at
//   the end of its body; while (1) { if (!c) break; ... } is while (c));
//   an if and its inversion are one if, and an if
//   that leaves its block takes what follows as its else;
// - a goto forward to a label of its block is an if around what it skips,
//   and the short tail after the label that returns the result it set is
//   in each branch;
// - a switch is an if chain, or a table lookup when each case gives one
//   variable (or the return) a value, as an else-if chain of such is;
// - a static function that only returns an expression is inlined where it
//   is called, one called once wherever it is called, one that gives a
//   value after a few statements at up to four calls (its statements
//   before the statement that calls it); gone when every call is;
// - a static variable given a number and never written is that number,
//   and if (0) x is no code (a debug switch left off);
// - a local assigned once and read once, or read by the return after it,
//   is replaced by what it holds, a constant assigned once wherever read;
//   a value overwritten before it is read is gone;
// - statements of a block that do not depend on each other (through the
//   variables they write and read, through memory or calls, or by leaving
//   the block) are in an order of their own.
std::vector<CanonicalToken> canonicalForm(std::vector<CodeUnit> units);

} // namespace proclog::similar
