// Paths of login items as the programs that show them handle them: how a
// path is shown on one line, and which login session starter the entries
// run. Which paths can be stored is the login-item service's one rule
// (PlatformLoginItemService.h).
#ifndef LUMORA_LOGIN_ITEM_PATHS_H
#define LUMORA_LOGIN_ITEM_PATHS_H

#include <string>

namespace lumora {

// A path made safe for one line of text: bytes outside printable ASCII and
// the backslash become \xNN.
std::string printablePath(const std::string& bytes);

// Makes the login items' autostart entries run the loginwindow-start
// installed with this program (a bundle program when `bundle`, else
// loginitems), or the one beside it in a build folder.
void useInstalledStarter(bool bundle);

} // namespace lumora

#endif
