// Every likely cause's key, defined here once: a rule names its cause by
// the enumerator, and the key is the name machines read. The schema's enum,
// the README's table and the tests are held to kCauseKeys by a test.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace proclog {

enum class CauseKey {
    LevelBoundary,
    LevelComparisonReversed,
    LevelComparisonMissing,
    LevelBoundaryHigh,
    AboveLevelKept,
    RecordLevelTag,
    RecordLevelName,
    RecordLevelInText,
    RecordField,
    OutOfRangeAccepted,
    NonSuperuserSet,
    SetGetWrong,
    NotDelivered,
    LogReturnWrong,
    NeverReturns,
    ChildrenKilled,
    LibrarySideOnly,
    SystemCallSideOnly,
    KernelLogRead,
    KernelLogClear,
    SyscallTableMissing,
    PatchPathPrefix,
    PatchDoesNotApply,
    KernelDoesNotBuild,
    KernelPanicsAtBoot,
    KernelCrashInCall,
    Unrecognised, // points lost, or a run stopped, in a way no rule recognises
};

struct CauseKeyName {
    CauseKey key;
    std::string_view name;
};

inline constexpr std::array kCauseKeys = {
    CauseKeyName{CauseKey::LevelBoundary, "level-boundary"},
    CauseKeyName{CauseKey::LevelComparisonReversed, "level-comparison-reversed"},
    CauseKeyName{CauseKey::LevelComparisonMissing, "level-comparison-missing"},
    CauseKeyName{CauseKey::LevelBoundaryHigh, "level-boundary-high"},
    CauseKeyName{CauseKey::AboveLevelKept, "above-level-kept"},
    CauseKeyName{CauseKey::RecordLevelTag, "record-level-tag"},
    CauseKeyName{CauseKey::RecordLevelName, "record-level-name"},
    CauseKeyName{CauseKey::RecordLevelInText, "record-level-in-text"},
    CauseKeyName{CauseKey::RecordField, "record-field"},
    CauseKeyName{CauseKey::OutOfRangeAccepted, "out-of-range-accepted"},
    CauseKeyName{CauseKey::NonSuperuserSet, "non-superuser-set"},
    CauseKeyName{CauseKey::SetGetWrong, "set-get-wrong"},
    CauseKeyName{CauseKey::NotDelivered, "not-delivered"},
    CauseKeyName{CauseKey::LogReturnWrong, "log-return-wrong"},
    CauseKeyName{CauseKey::NeverReturns, "never-returns"},
    CauseKeyName{CauseKey::ChildrenKilled, "children-killed"},
    CauseKeyName{CauseKey::LibrarySideOnly, "library-side-only"},
    CauseKeyName{CauseKey::SystemCallSideOnly, "system-call-side-only"},
    CauseKeyName{CauseKey::KernelLogRead, "kernel-log-read"},
    CauseKeyName{CauseKey::KernelLogClear, "kernel-log-clear"},
    CauseKeyName{CauseKey::SyscallTableMissing, "syscall-table-missing"},
    CauseKeyName{CauseKey::PatchPathPrefix, "patch-path-prefix"},
    CauseKeyName{CauseKey::PatchDoesNotApply, "patch-does-not-apply"},
    CauseKeyName{CauseKey::KernelDoesNotBuild, "kernel-does-not-build"},
    CauseKeyName{CauseKey::KernelPanicsAtBoot, "kernel-panics-at-boot"},
    CauseKeyName{CauseKey::KernelCrashInCall, "kernel-crash-in-call"},
    CauseKeyName{CauseKey::Unrecognised, "unrecognised"},
};

// Each enumerator has its name, at its own index: a key added to the enum
// alone does not build.
constexpr bool causeKeysInOrder() {
    for (std::size_t i = 0; i < kCauseKeys.size(); ++i) {
        if (kCauseKeys[i].key != static_cast<CauseKey>(i)) {
            return false;
        }
    }
    return kCauseKeys.back().key == CauseKey::Unrecognised;
}
static_assert(causeKeysInOrder(), "kCauseKeys lists every CauseKey once, in the enum's order");

constexpr std::string_view causeKeyName(CauseKey key) {
    return kCauseKeys[static_cast<std::size_t>(key)].name;
}

} // namespace proclog
