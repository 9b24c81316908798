// The integrity signals that compare the submissions of a class.
#pragma once

#include <vector>

#include "class/batch.h"
#include "seal/seal.h"

namespace proclog {

// The flags that compare submissions: the same run handed in twice
// (identical-transcript), the same message sequence with the records of the
// other (edited-copy) or with records of its own (same-second, a note), part
// of a sequence shared (spliced-messages), the same patch, a submission that
// opens only with another's patch.
void addClassFlags(std::vector<GradeRow>& rows, const SubmissionIv& iv);

} // namespace proclog
