// Where a login item list publishes (PublicationPlace.h).
#include "PublicationPlace.h"

#include "../files/Paths.h"
#include "../kernel/Kernel.h"

namespace platform {
namespace loginitems {

PublicationPlace placeFor(const std::string& configFolder, const std::string& listFile,
                          bool allUsers) {
    PublicationPlace place;
    place.folder = paths::join(configFolder, "autostart");
    place.record = listFile + ".autostart";
    place.list = allUsers ? "all users" : "user";
    place.folderMode = allUsers ? 0755 : 0700;
    place.fileMode = allUsers ? 0644 : 0600;
    place.owner = allUsers ? 0 : kernel::geteuid();
    return place;
}

} // namespace loginitems
} // namespace platform
