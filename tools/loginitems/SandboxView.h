// Inside a Flatpak sandbox: the desktop portal's one item, read from the
// kit's kept answer (PlatformPortal.h) into what loginitems shows
// (ItemView.h), and what only the host's desktop can do, refused with the
// reason. Meant for one thread.
#ifndef LUMORA_LOGINITEMS_SANDBOX_VIEW_H
#define LUMORA_LOGINITEMS_SANDBOX_VIEW_H

#include "ItemView.h"
#include "PlatformPortal.h"

#include <string>

namespace loginitems {

// Why `command` (its word: "show", "list", "add", "remove", "enable",
// "disable", "unpublish", "why" or "entries") cannot be done inside the
// sandbox of application `app`, for the list of all users or not; "" when it
// can.
std::string sandboxRefusal(const std::string& app, bool allUsers, const std::string& command);

// Why the kept answer shows no item although one was asked for: the portal
// refused it, so it requires approval. "" when it did not.
std::string approvalWarning(const std::string& app, const PlatformPortalItem& kept);

// The portal's item, when the portal agreed to start it; no item otherwise.
Listing portalListing(const PlatformPortalItem& kept);

} // namespace loginitems

#endif
