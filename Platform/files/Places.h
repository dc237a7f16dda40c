// Internal to the platform layer: where the current user's and the system's
// folders are, from the environment and the password database, and the host
// identifier. The one place of the layer that reads $HOME, $PATH and the
// XDG variables. Nothing here touches a file but /etc/machine-id, and
// nothing makes a folder. May be called from several threads as long as
// none changes the environment.
#ifndef LUMORA_PLATFORM_PLACES_H
#define LUMORA_PLATFORM_PLACES_H

#include <string>
#include <vector>

namespace platform {
namespace files {

// $HOME when absolute, else the password database's home folder of the
// user. Empty when neither gives one.
std::string homeFolder();
// $XDG_STATE_HOME when it is absolute, else <homeFolder()>/.local/state.
// Empty when no home folder can be found.
std::string userStateFolder();
// $XDG_RUNTIME_DIR when it is absolute, else empty (this session has none).
std::string runtimeFolder();
// $XDG_CONFIG_HOME when it is absolute, else <homeFolder()>/.config. Empty
// when no home folder can be found.
std::string userConfigFolder();
// Every absolute entry of $XDG_CONFIG_DIRS, in order; /etc/xdg when there is
// none. Never empty.
std::vector<std::string> systemConfigFolders();
// $XDG_DATA_HOME when it is absolute, else <homeFolder()>/.local/share.
// Empty when no home folder can be found.
std::string userDataFolder();
// Every absolute entry of $XDG_DATA_DIRS, in order; /usr/local/share and
// /usr/share when there is none.
std::vector<std::string> systemDataFolders();
// Where systemd's user manager reads the units and drop-ins that
// `configFolder` (the user's configuration folder or one of the system's)
// gives: <configFolder>/systemd/user, and /etc/systemd/user for the system's
// default /etc/xdg (the manager reads both; that one is the usual place).
std::string userUnitFolderOf(const std::string& configFolder);
// The desktops of this session, $XDG_CURRENT_DESKTOP split at ":"; none
// when it is unset.
std::vector<std::string> currentDesktops();
// The absolute folders of $PATH, where commands without a "/" are found;
// /usr/local/bin, /usr/bin and /bin when it is unset.
std::vector<std::string> commandFolders();
// The first line of /etc/machine-id, else the host name. Empty when neither
// gives a usable single path component.
std::string hostIdentifier();

} // namespace files
} // namespace platform

#endif
