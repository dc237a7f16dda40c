// Paths of login items as the programs that store and show them handle
// them: which paths the login item store can keep (LumoraBootLoader and
// `loginitems add` refuse any other), and how a path is shown on one line.
#ifndef LUMORA_LOGIN_ITEM_PATHS_H
#define LUMORA_LOGIN_ITEM_PATHS_H

#include <cstddef>
#include <string>

namespace lumora {

// The longest path, in bytes, that the programs store: LumoraBootLoader makes
// the daemon's path in a buffer of 1,000 bytes with its NUL.
constexpr std::size_t kLongestStorablePath = 999;

// True when the `length` bytes at `path` are at most kLongestStorablePath
// bytes of ASCII without control characters other than tab, line feed and
// carriage return: the store's text is ASCII, and a property-list file cannot
// hold the other control characters.
bool isStorablePath(const char* path, std::size_t length);

// A path made safe for one line of text: bytes outside printable ASCII and
// the backslash become \xNN.
std::string printablePath(const std::string& bytes);

// Makes the login items' autostart entries run the loginwindow-start
// installed with this program (a bundle program when `bundle`, else
// loginitems), or the one beside it in a build folder.
void useInstalledStarter(bool bundle);

} // namespace lumora

#endif
