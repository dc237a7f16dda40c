// The listing commands: the default view, --count, list (text and JSON) and
// --entries. They read the plan of the next login and write nothing.
#include "Commands.h"

#include "Exit.h"
#include "JsonRenderer.h"
#include "ListReading.h"
#include "PlanView.h"
#include "SandboxWords.h"
#include "TextRenderer.h"

namespace loginitems {

namespace {

// Reads the items to show, with what the last login did with each when
// `withLastLogins` (not known inside a sandbox). False, after saying why,
// when there is no list to show.
bool readListing(const LoginList& which, bool withLastLogins, Listing& shown) {
    const platform::LoginPlan next = currentPlan();
    const platform::ListPlan& list = next.of(which);
    if (!shownHere(list, nullptr) || !usable(list))
        return false;
    std::vector<platform::RecordedLogin> logins;
    const bool lastLogins = withLastLogins && !list.sandboxed;
    if (lastLogins)
        logins = recordedLogins();
    shown = listing(list, lastLogins ? &logins : nullptr);
    for (const std::string& path : shown.awaitingApproval)
        complain(awaitingApproval(path));
    return true;
}

} // namespace

int showItems(const LoginList& list, bool countOnly) {
    Listing shown;
    if (!readListing(list, false, shown))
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

int listItems(const LoginList& list, bool json) {
    Listing shown;
    if (!readListing(list, true, shown))
        return kExitListFailed;
    print(json ? listJson(shown) : listText(shown));
    return kExitDone;
}

int showEntries(const LoginList& which) {
    const platform::LoginPlan next = currentPlan();
    const platform::ListPlan& list = next.of(which);
    if (!shownHere(list, "entries"))
        return kExitListFailed;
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
