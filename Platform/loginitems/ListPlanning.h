// Internal to the platform layer: the parts the plan of the next login is
// made of (PlatformLoginPlan.h), shared by the whole plan, the plan for one
// target and the sandbox's plan.
#ifndef LUMORA_PLATFORM_LIST_PLANNING_H
#define LUMORA_PLATFORM_LIST_PLANNING_H

#include "PlatformLoginPlan.h"

#include <set>
#include <string>

namespace platform {
namespace loginitems {

// One element of a list, at `index`, planned on its own: its launch plan and
// "Hide". Its entry and fate are set by the caller.
PlannedItem plannedElement(CFTypeRef element, int index);

// The path of an element as it is listed, as planLoginItem reads it (any
// length, UTF-8), without looking at what lies there: "" when it has none or
// holds a NUL.
std::string listedPath(CFTypeRef element);

// Decides the fate of one element of a list that is `trusted`; `seen` holds
// the usable paths met earlier in the lists of this login.
void decideFate(PlannedItem& item, bool trusted, std::set<std::string>& seen);

// Whether this process runs inside a Flatpak sandbox, where the current
// user's list is the desktop portal's one item.
bool inSandbox();

// Inside a sandbox: the current user's list, the desktop portal's item as
// its kept answer gives it (none when it was never asked, or asked to start
// nothing); and the list of all users, which stands for none.
ListPlan portalListPlan();
ListPlan noListInSandbox();

// The words of a portal item's reason after a refusal.
extern const char kRequiresApproval[];

} // namespace loginitems
} // namespace platform

#endif
