// The sandbox's side of the plan of the next login (ListPlanning.h): inside
// a Flatpak sandbox nothing on the host reads the sandbox's own lists, and
// the desktop portal's kept answer is the one record of what starts.
#include "ListPlanning.h"
#include "PlatformLaunch.h"
#include "PlatformLoginItemService.h"
#include "PlatformPortal.h"

namespace platform {
namespace loginitems {

const char kRequiresApproval[] = "the desktop portal refused to start it at login (the user or "
                                 "the desktop's policy): it requires approval";

namespace {

const char kPortalEntry[] = "entry written on the host by the desktop portal";

// A list that was read, and holds what `items` holds.
ListPlan sandboxList(const LoginList& list) {
    ListPlan plan;
    plan.list = &list;
    plan.sandboxed = true;
    plan.status.state = PlatformPreferencesFileStatus::kFileMissing;
    return plan;
}

} // namespace

bool inSandbox() {
    return PlatformSandboxAppId().has_value();
}

ListPlan portalListPlan() {
    ListPlan plan = sandboxList(userLoginList());
    PlatformPortalKeptAnswer kept;
    if (!PlatformPortalReadKeptAnswer(kept) || !kept.autostart)
        return plan;
    plan.status.state = PlatformPreferencesFileStatus::kFileRead;
    PlannedItem item;
    item.index = 0;
    item.launch.path = kept.path;
    item.launch.hidden = kept.hidden;
    item.hide = kept.hidden ? "true" : "false";
    // What lies at the path inside the sandbox, for a caller that asks;
    // the host's desktop starts the portal's entry whatever the kit sees.
    std::string broken;
    item.launch.pathUsable = isStorableLoginItemPath(kept.path, &broken);
    item.launch.launchError = launchableExecutable(kept.path, item.launch.executable);
    item.launch.startable = item.launch.pathUsable && item.launch.launchError == noErr;
    if (!item.launch.startable)
        item.launch.reason = item.launch.pathUsable ? launchFailureReason(item.launch.launchError)
                                                    : "path " + broken;
    item.entry.path = kept.path;
    if (kept.registered()) {
        item.fate = ItemFate::starts;
        item.startedBy = StartedBy::portal;
        item.entry.state = PlatformEntryState::published;
        item.entry.hadEntry = true;
        item.entry.reason = kPortalEntry;
    } else {
        item.fate = ItemFate::skipped;
        item.reason = kRequiresApproval;
        item.entry.state = PlatformEntryState::missing;
        item.entry.reason = kRequiresApproval;
    }
    plan.items.push_back(std::move(item));
    return plan;
}

ListPlan noListInSandbox() {
    return sandboxList(allUsersLoginList());
}

} // namespace loginitems
} // namespace platform
