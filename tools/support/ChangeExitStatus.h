// The exit status the registration programs give a change that the
// login-item service could not make (PlatformLoginItemService.h), as their
// shared table in README.md says.
#ifndef LUMORA_CHANGE_EXIT_STATUS_H
#define LUMORA_CHANGE_EXIT_STATUS_H

#include "PlatformLoginItemService.h"

namespace lumora {

// 3 for a path the list cannot keep (or one inside the mounted AppImage),
// 5 for an autostart entry that could not be removed when the program has
// that status (`entryStaysHasItsOwn`), 9 when the desktop portal refused,
// 10 when it cannot be asked, 1 for every other failure of the list; 0 for
// none.
int exitStatusOfFailure(platform::LoginItemFailure failure, bool entryStaysHasItsOwn);

} // namespace lumora

#endif
