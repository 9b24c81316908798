// The messages the harness draws: it seeds the C library's generator with
// the second it starts and draws every message with rand(), so a run's
// messages say which second it was seeded in. glibc's generator is
// reproduced here, so that the grader computes them anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transcript/transcript.h"

namespace proclog {

// glibc's srand/rand (the additive feedback generator of random_r, degree
// 31), value for value.
class GlibcRandom {
  public:
    explicit GlibcRandom(std::uint32_t seed);
    int next();

  private:
    std::int32_t state_[31]{};
    int front_ = 3;
    int rear_ = 0;
};

// Every message the harness draws in a run seeded with `seed`, in order,
// the suppressed ones (which the transcript does not show) included.
std::vector<std::string> messagesDrawn(std::uint32_t seed);

// The delivered messages of a transcript in the harness's order of drawing,
// with empty strings where a suppressed message was drawn.
std::vector<std::string> messagesShown(const Transcript& transcript);

// The first second in [first, last] whose draw gives the transcript's
// messages; none when no second does.
std::optional<std::uint32_t> seedOfMessages(const Transcript& transcript, std::uint32_t first,
                                            std::uint32_t last);

} // namespace proclog
