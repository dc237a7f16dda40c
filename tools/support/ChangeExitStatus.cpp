/*
 * Maps a login-item service failure to the exit status a registration program returns; only a
 * stayed entry's status depends on the caller.
 */
#include "ChangeExitStatus.h"

namespace lumora {

int exitStatusOfFailure(platform::LoginItemFailure failure, bool entryStaysHasItsOwn) {
    using platform::LoginItemFailure;
    switch (failure) {
    case LoginItemFailure::none:
        return 0;
    case LoginItemFailure::invalidRequest:
    case LoginItemFailure::pathNotStorable:
    case LoginItemFailure::pathInsideAppImage:
        return 3;
    case LoginItemFailure::entryStays:
        // Without its own status, a stayed entry gets the general 1.
        return entryStaysHasItsOwn ? 5 : 1;
    case LoginItemFailure::portalRefused:
        return 9;
    case LoginItemFailure::portalCannotAsk:
        return 10;
    default:
        return 1;
    }
}

} // namespace lumora
