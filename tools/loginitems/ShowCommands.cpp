// The listing commands: the default view, --count, list (text and JSON) and
// --entries. They read the plan of the next login, or inside a sandbox the
// portal's kept answer, and write nothing.
#include "Commands.h"

#include "Exit.h"
#include "JsonRenderer.h"
#include "ListReading.h"
#include "PlanView.h"
#include "SandboxView.h"
#include "TextRenderer.h"

#include <cstdio>

namespace loginitems {

namespace {

void print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

// Reads the items to show, with what the last login did with each when
// `withLastLogins`. False, after saying why, when the list cannot be read.
bool readListing(const Where& where, bool withLastLogins, Listing& shown) {
    if (where.sandbox) {
        PlatformPortalItem kept;
        if (!PlatformPortalReadItem(kept))
            kept = PlatformPortalItem();
        const std::string warning = approvalWarning(*where.sandbox, kept);
        if (!warning.empty())
            complain(warning);
        shown = portalListing(kept);
        return true;
    }
    const platform::LoginPlan next = currentPlan();
    const platform::ListPlan& list = next.of(*where.list);
    if (!usable(list))
        return false;
    if (!withLastLogins) {
        shown = listing(list, nullptr);
        return true;
    }
    const std::vector<platform::RecordedLogin> logins = recordedLogins();
    shown = listing(list, &logins);
    return true;
}

} // namespace

int showItems(const Where& where, bool countOnly) {
    Listing shown;
    if (!readListing(where, false, shown))
        return kExitListFailed;
    if (countOnly) {
        print(countText(shown));
        return kExitDone;
    }
    print(plainText(shown));
    for (const std::string& gap : plainGaps(shown))
        complain(gap);
    return kExitDone;
}

int listItems(const Where& where, bool json) {
    Listing shown;
    if (!readListing(where, true, shown))
        return kExitListFailed;
    print(json ? listJson(shown) : listText(shown));
    return kExitDone;
}

int showEntries(const Where& where) {
    const platform::LoginPlan next = currentPlan();
    const platform::ListPlan& list = next.of(*where.list);
    if (!list.trusted()) {
        complain(startsNothing(list));
        return kExitListFailed;
    }
    if (!usable(list))
        return kExitListFailed;
    print(entriesText(listing(list, nullptr)));
    return kExitDone;
}

} // namespace loginitems
