// Internal to the platform layer: where a login item list publishes its
// autostart entries, and with which modes and owner.
//
// Guarantees: a list publishes into the autostart folder of its
// configuration folder ($XDG_CONFIG_HOME for the current user's list, the
// first folder of $XDG_CONFIG_DIRS for the list kept for all users): the
// current user's with files of mode 0600 in a folder of 0700 that the user
// (or root) owns, the list for all users with 0644 and 0755 in a folder root
// owns. The drop-ins for systemd's restarts go to the user unit folder of
// the same configuration folder, with the same modes. Keeps no state: any thread may call placeFor.
#ifndef LUMORA_PLATFORM_PUBLICATION_PLACE_H
#define LUMORA_PLATFORM_PUBLICATION_PLACE_H

#include <sys/types.h>

#include <string>

namespace platform {

struct LoginList;
namespace loginitems {

struct PublicationPlace {
    std::string folder; // the autostart folder
    std::string record; // the publication record's file
    std::string list;   // "user" or "all users", the entries' list key
    // For all users: the current user's own autostart folder, where a file
    // of an entry's name with its switch off turns the entry off for this
    // user (the standard way). Empty for the user's own list.
    std::string maskFolder;
    // Where systemd's user manager reads the drop-ins of the units it makes
    // of the entries (the systemd/user folder beside the autostart folder,
    // Places.h): the restarts of keep-alive items are written there.
    std::string unitFolder;
    mode_t folderMode = 0700;
    mode_t fileMode = 0600;
    uid_t owner = 0; // who may own the folder besides root
};

// The place of the current user's list (allUsers false) or of the list kept
// for all users, whose file is `listFile`; `configFolder` is the
// configuration folder that holds its Preferences folder.
PublicationPlace placeFor(const std::string& configFolder, const std::string& listFile,
                          bool allUsers);

// Where `list` publishes, from the folder that holds it for reading or, with
// `forWriting`, for writing; for all users with the current user's own
// autostart folder as the mask folder. False when no folder holds the list.
bool publicationPlaceOf(const LoginList& list, bool forWriting, PublicationPlace& place);

} // namespace loginitems
} // namespace platform

#endif
