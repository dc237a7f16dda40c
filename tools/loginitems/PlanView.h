// The plan of the next login read into what loginitems shows
// (ItemView.h): each element of a list with its fate, its autostart entry,
// its status and what the last login did with it.
//
// Guarantees: reads nothing but its arguments; safe from several threads.
#ifndef LUMORA_LOGINITEMS_PLAN_VIEW_H
#define LUMORA_LOGINITEMS_PLAN_VIEW_H

#include "ItemView.h"
#include "PlatformLoginPlan.h"
#include "PlatformLoginHistory.h"

#include <vector>

namespace loginitems {

// Element `index` of `list`; `logins` (may be null) gives its last login.
ListedItem listedItem(const platform::ListPlan& list, std::size_t index,
                      const std::vector<platform::RecordedLogin>* logins);

// Every element of `list`; an element inside a sandbox that the desktop
// portal refused is among those awaiting approval instead.
Listing listing(const platform::ListPlan& list, const std::vector<platform::RecordedLogin>* logins);

} // namespace loginitems

#endif
