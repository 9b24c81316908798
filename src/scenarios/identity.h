// The two identities the level tests switch between. Saved ids stay 0, so the
// process can always become superuser again.
#pragma once

namespace proclog {

bool becomeSuperuser();
bool becomeRegularUser();

} // namespace proclog
