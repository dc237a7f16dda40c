/*
 * Turns the kit's kept portal answer into what loginitems shows and says inside a Flatpak sandbox.
 * The caller passes the application id. sandboxRefusal and approvalWarning return "" when there is
 * nothing to say, so a caller checks for empty before it complains. portalListing builds at most
 * one item.
 */
#include "SandboxView.h"

#include "LoginItemPaths.h"
#include "PlatformLoginItems.h"

namespace loginitems {

namespace {

// An empty application id reads as "an application", giving "inside the Flatpak sandbox of an
// application".
std::string place(const std::string& app) {
    return "inside the Flatpak sandbox of " + (app.empty() ? "an application" : app);
}

} // namespace

std::string sandboxRefusal(const std::string& app, bool allUsers, const std::string& command) {
    // A request for the all-users list is refused first, whatever the command.
    if (allUsers)
        return place(app) + " there is no login item list for all users";
    // Only these four words are refused here; every other command word falls through to "".
    if (command == "enable" || command == "disable" || command == "unpublish" ||
        command == "entries")
        return place(app) +
               ", the desktop portal writes the login item's autostart entry on the host, "
               "where this program cannot reach it: switch it in the desktop's settings (" +
               command + " works outside the sandbox only)";
    return "";
}

std::string approvalWarning(const std::string& app, const PlatformPortalItem& kept) {
    if (!kept.requiresApproval())
        return "";
    return place(app) + ", the desktop portal refused to start " +
           lumora::printablePath(kept.path) +
           " at login: it requires approval (add it again to ask, or allow it in the "
           "desktop's settings)";
}

Listing portalListing(const PlatformPortalItem& kept) {
    Listing shown;
    shown.listName = platform::userLoginList().name;
    // An unregistered answer still names the user list, so a listing with no items carries that
    // name.
    if (!kept.registered())
        return shown;
    ListedItem item;
    item.path = kept.path;
    item.name = platform::applicationName(kept.path);
    // Hide is always "true" or "false", never empty, so plainGaps reports no Hide gap for this
    // item.
    item.hide = kept.hidden ? "true" : "false";
    item.starts = true;
    item.entry = EntryKind::portal;
    item.entryReason = "entry written on the host by the desktop portal";
    item.state = "starts";
    item.detail = "portal";
    shown.items.push_back(item);
    return shown;
}

} // namespace loginitems
