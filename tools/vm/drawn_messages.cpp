/*
 * Replays the harness's message drawing for candidate seeds and compares the outcome with what a
 * transcript shows. messagesDrawn and messagesShown must walk the levels and pairs in the same
 * order, because seedOfMessages compares their lists index by index. A suppressed pair takes one
 * place in both lists, left empty in the shown one so that it matches anything, and a delivered
 * pair takes two.
 */
#include "vm/drawn_messages.h"

#include "common/plan.h"

namespace proclog {

GlibcRandom::GlibcRandom(std::uint32_t seed) {
    if (seed == 0) {
        seed = 1;
    }
    // Park and Miller's minimal standard, in 31 bits without overflow, from
    // the seed taken as a signed word, as glibc fills the table.
    std::int32_t word = static_cast<std::int32_t>(seed);
    state_[0] = word;
    for (int i = 1; i < 31; ++i) {
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        // Computes 16807 * word modulo 2147483647 through the split 2147483647 = 127773 * 16807 +
        // 2836; word 1 gives hi 0, lo 1 and next 16807. A negative result is brought back into
        // range by adding the modulus.
        std::int64_t next = 16807 * lo - 2836 * hi;
        if (next < 0) {
            next += 2147483647;
        }
        word = static_cast<std::int32_t>(next);
        state_[i] = word;
    }
    for (int i = 0; i < 310; ++i) {
        next();
    }
}

int GlibcRandom::next() {
    // Added as unsigned words, so the sum wraps at 2^32 where a signed addition would overflow.
    const std::uint32_t value =
        static_cast<std::uint32_t>(state_[front_]) + static_cast<std::uint32_t>(state_[rear_]);
    state_[front_] = static_cast<std::int32_t>(value);
    front_ = (front_ + 1) % 31;
    rear_ = (rear_ + 1) % 31;
    // Dropping the low bit leaves 31 bits, so the int is never negative and the remainder taken in
    // messagesDrawn stays a valid letter offset.
    return static_cast<int>(value >> 1);
}

std::vector<std::string> messagesDrawn(std::uint32_t seed) {
    GlibcRandom random(seed);
    const auto draw = [&random] {
        std::string message;
        for (std::size_t i = 0; i < kMessageLetters; ++i) {
            message.push_back(
                static_cast<char>(kFirstMessageLetter + random.next() % kMessageAlphabet));
        }
        return message + "\n";
    };
    std::vector<std::string> messages;
    for (std::int32_t current = kLowestLevel; current <= kHighestLevel; ++current) {
        for (std::int32_t level = kLowestLevel; level <= kHighestLevel; ++level) {
            messages.push_back(draw());
            if (isDelivered(current, level)) {
                messages.push_back(draw());
            }
        }
    }
    return messages;
}

std::vector<std::string> messagesShown(const Transcript& transcript) {
    std::vector<std::string> messages;
    for (const Pass& pass : transcript.passes) {
        for (const Pair& pair : pass.pairs) {
            if (pair.delivered) {
                messages.push_back(pair.sides[kLibrary].message);
                messages.push_back(pair.sides[kHarness].message);
            } else {
                messages.emplace_back();
            }
        }
    }
    return messages;
}

std::optional<std::uint32_t> seedOfMessages(const Transcript& transcript, std::uint32_t first,
                                            std::uint32_t last) {
    const std::vector<std::string> shown = messagesShown(transcript);
    // The counter is 64 bits wide so that the loop ends even when last is the largest 32-bit
    // value.
    for (std::uint64_t seed = first; seed <= last; ++seed) {
        const std::vector<std::string> drawn = messagesDrawn(static_cast<std::uint32_t>(seed));
        bool same = shown.size() <= drawn.size();
        for (std::size_t i = 0; same && i < shown.size(); ++i) {
            same = shown[i].empty() || shown[i] == drawn[i];
        }
        if (same) {
            return static_cast<std::uint32_t>(seed);
        }
    }
    return std::nullopt;
}

} // namespace proclog
