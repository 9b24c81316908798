// C tokens of the lines a patch adds, in a form that renaming, new
// literals, reformatting and new comments do not change.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "patch/patch_reader.h"

namespace proclog::similar {

// Every token a number for its normalised text: an identifier is "I", a
// number or character constant "N", a string (adjacent strings joined) "S",
// a base type name (int, long, char, ...) "T"; other keywords and operators
// stand for themselves. Comments, whitespace, braces and the qualifiers
// const, volatile, register, inline and static are dropped: they change
// the text, not the code.
struct TokenStream {
    std::vector<std::uint32_t> kinds;
    std::vector<std::uint32_t> lines;    // per token: its added line, counted over the patch
    std::vector<std::size_t> fileStarts; // per file: the index of its first token
    // Per added line: a hash of its tokens as written (before any canonical
    // form), so that a match can be told textual or not.
    std::vector<std::uint64_t> lineHashes;
};

// The tokens of `patch`'s added lines as written, file after file. A comment
// or string left open at the end of one added line goes on into the next
// line of the same file; each file starts afresh.
TokenStream rawTokens(const ParsedPatch& patch);

// The number a token stream gives the normalised text `text`.
std::uint32_t tokenKind(std::string_view text);

} // namespace proclog::similar
