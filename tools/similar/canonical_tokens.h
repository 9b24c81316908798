// The tokens `similar` compares: the added C code in a canonical form where
// libclang can read it whole, the tokens as written everywhere else.
#pragma once

#include "similar/c_tokens.h"

namespace proclog::similar {

// Each file's added lines: the function definitions and initialised file
// scope variables that lie whole in one run of added lines, in their
// canonical form (see canonical_form.h) and in an order of their own, and
// so the statements of a run added inside a function when they close what
// they open; the other lines (directives, declarations, table and Makefile
// lines, what libclang is not given) as rawTokens gives them, first.
// lineHashes are rawTokens' own.
TokenStream tokenize(const ParsedPatch& patch);

} // namespace proclog::similar
