// Where a login item list publishes (PublicationPlace.h).
#include "PublicationPlace.h"

#include "../files/Paths.h"
#include "../files/Places.h"
#include "../kernel/Kernel.h"
#include "LoginLists.h"

namespace platform {
namespace loginitems {

// Derives every field from the scope alone: for "/home/u/.config" and a user list, entries go to
// "/home/u/.config/autostart" with modes 0700 and 0600, owned by the effective user; for all
// users, root owns them with 0755 and 0644.
PublicationPlace placeFor(const std::string& configFolder, const std::string& listFile,
                          bool allUsers) {
    PublicationPlace place;
    place.folder = paths::join(configFolder, "autostart");
    place.record = listFile + ".autostart";
    place.unitFolder = files::userUnitFolderOf(configFolder);
    place.list = allUsers ? "all users" : "user";
    place.folderMode = allUsers ? 0755 : 0700;
    place.fileMode = allUsers ? 0644 : 0600;
    place.owner = allUsers ? 0 : kernel::geteuid();
    return place;
}

bool publicationPlaceOf(const LoginList& list, bool forWriting, PublicationPlace& place) {
    ListPlace where;
    // Returns false with `place` untouched when no folder holds the list.
    if (!placeOf(list, forWriting, where))
        return false;
    place = placeFor(where.configFolder, where.listFile, list.allUsers);
    ListPlace userPlace;
    // A missing user folder still yields a usable place, just with maskFolder empty.
    if (list.allUsers && placeOf(userLoginList(), false, userPlace))
        place.maskFolder = paths::join(userPlace.configFolder, "autostart");
    return true;
}

} // namespace loginitems
} // namespace platform
