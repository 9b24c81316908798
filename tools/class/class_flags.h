// The integrity signals that compare the submissions of a class.
#pragma once

#include <vector>

#include "class/batch.h"
#include "seal/seal.h"

namespace proclog {

// The flags that compare submissions: identical transcripts, shared random
// messages, the same patch, a submission that opens only with another's patch.
void addClassFlags(std::vector<GradeRow>& rows, const SubmissionIv& iv);

} // namespace proclog
