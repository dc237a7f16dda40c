// audit: everything that will start at the next login, from every source,
// and whether each has a known writer. It reads and writes nothing itself:
// the platform layer's audit does the reading.
#include "Commands.h"

#include "AuditRenderer.h"
#include "Exit.h"
#include "PlatformLoginAudit.h"

namespace loginitems {

int auditLogin(bool json) {
    const std::vector<platform::AuditedThing> things =
        platform::auditNextLogin(platform::auditRootsOfThisSession());
    print(json ? auditJson(things) : auditText(things));
    for (const platform::AuditedThing& thing : things)
        if (startsUnclaimed(thing))
            return kExitUnclaimedStarts;
    return kExitDone;
}

} // namespace loginitems
