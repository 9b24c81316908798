#include "scenarios/identity.h"

#include <unistd.h>

namespace proclog {

namespace {
constexpr uid_t kRegularId = 1000;
} // namespace

// Groups before users both ways: leaving, the group change still has the
// privilege; returning, the saved ids of 0 allow both.
bool becomeSuperuser() {
    if (setresgid(0, 0, 0) == -1) {
        return false;
    }
    return setresuid(0, 0, 0) != -1;
}

bool becomeRegularUser() {
    if (setresgid(kRegularId, kRegularId, 0) == -1) {
        return false;
    }
    return setresuid(kRegularId, kRegularId, 0) != -1;
}

} // namespace proclog
