// The login-item service's changes inside a Flatpak sandbox (PortalChanges.h).
#include "PortalChanges.h"

#include "PlatformPortal.h"

namespace platform {
namespace loginitems {

const char kNoListForAllUsers[] =
    "inside a Flatpak sandbox there is no login item list for all users";
const char kHostOnlyOptions[] =
    "inside a Flatpak sandbox the desktop portal starts the login item on the host, where the "
    "kit's options of an item do not reach";
const char kHostOnlySwitch[] =
    "inside a Flatpak sandbox the desktop portal writes the login item's autostart entry on the "
    "host, where the kit cannot switch it: the user switches it in the desktop's settings";

namespace {

void takeAnswer(const PlatformPortalResult& result, LoginItemAnswer& answer) {
    switch (result.answer) {
    case PlatformPortalAnswer::granted:
        return;
    case PlatformPortalAnswer::refused:
        answer.failure = LoginItemFailure::portalRefused;
        break;
    case PlatformPortalAnswer::cannotAsk:
        answer.failure = LoginItemFailure::portalCannotAsk;
        break;
    }
    answer.why = result.reason;
}

} // namespace

void portalRegister(const std::string& path, bool hidden, const std::string& replacesName,
                    LoginItemAnswer& answer) {
    takeAnswer(PlatformPortalRegister(path, hidden,
                                      "Start " + applicationName(path) + " when you log in",
                                      replacesName),
               answer);
    if (answer.ok())
        answer.changed.push_back({path, 0});
}

void portalUnregister(const ItemMatcher& matcher, LoginItemAnswer& answer) {
    PlatformPortalKeptAnswer kept;
    const bool asked = PlatformPortalReadKeptAnswer(kept) && kept.autostart;
    if (asked && !matcher.matches(kept.path))
        return; // the portal's one item is another: nothing of the target to stop
    // Also when nothing is kept (the kept answer may be lost while the host
    // keeps the entry) and after a refusal, so that the kept answer no longer
    // asks for it.
    const std::string name = matcher.byName() ? matcher.target()
                             : asked          ? applicationName(kept.path)
                                              : applicationName(matcher.target());
    takeAnswer(PlatformPortalUnregister("Stop starting " + name + " when you log in"), answer);
    if (answer.ok() && asked)
        answer.changed.push_back({kept.path, 0});
}

} // namespace loginitems
} // namespace platform
