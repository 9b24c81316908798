#include "similar/canonical_tokens.h"

namespace proclog::similar {

TokenStream tokenize(const ParsedPatch& patch) {
    return rawTokens(patch);
}

} // namespace proclog::similar
