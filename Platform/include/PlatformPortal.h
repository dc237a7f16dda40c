// Login items of sandboxed and portable applications.
//
// Inside a Flatpak sandbox (the file /.flatpak-info) nothing on the host
// reads the sandbox's own folders, and a path inside the sandbox (/app/...)
// does not exist on the host. The one sanctioned way to start at login is the
// desktop's Background portal (org.freedesktop.portal.Background on the
// session bus): it asks the user where the desktop asks, and its backend
// writes the host's autostart entry, `flatpak run --command=<path> <app-id>`.
// The portal's rules differ from the kit's own outside a sandbox:
// - it keeps one autostart entry per application, so an application has at
//   most one login item, and a second, different one is refused;
// - it has no query, so the kit keeps the portal's last answer inside the
//   sandbox ($XDG_STATE_HOME/lumora/background-portal) and reports from it;
// - every request sends the whole state (command line, hidden flag), so
//   asking again replaces the request, and brings back an entry the user
//   deleted in the desktop's settings; a refusal deletes the entry.
//
// An AppImage runs from a mount (APPDIR) that is gone once the application
// quits: PlatformAppImageMount says when this program runs from one, so that
// no path inside it is ever stored.
//
// The hidden flag travels as the login session starter carries it
// elsewhere, LOGIN_ITEM_HIDDEN=1 in the item's environment: the portal's
// command line holds only arguments, so a hidden item's command line is
// /usr/bin/env LOGIN_ITEM_HIDDEN=1 <path>.
//
// Guarantees:
// - Nothing here writes into the sandbox's configuration folder, and nothing
//   is printed; the only file written is the kept answer, whole (a new file
//   renamed over the old) under its lock.
// - A request waits for the portal's answer for a bounded time (the user may
//   be looking at a dialog) and never waits on a lock for more than about a
//   second.
// - Requests hand back their answer and its reason in a PlatformPortalResult
//   (a reason is the answer's explanation, also when nothing failed); a read
//   that can fail returns false and, on failure only, writes why into its
//   last parameter `why` when that is not null.
// - Meant for one thread: the calls share the kept answer and the test
//   seams' settings.
#ifndef LUMORA_PLATFORM_PORTAL_H
#define LUMORA_PLATFORM_PORTAL_H

#include <optional>
#include <string>

// The application id of the Flatpak sandbox this process runs in ([Application]
// name= of /.flatpak-info), or nothing outside a sandbox. A sandbox whose file
// names no usable id still counts as one, with an empty id.
std::optional<std::string> PlatformSandboxAppId();

// The mount folder of the AppImage this program runs from: APPIMAGE and
// APPDIR are both set and the real path of this program lies under APPDIR's.
// Nothing otherwise.
std::optional<std::string> PlatformAppImageMount();

// Whether `path` lies inside the mount of the AppImage this program runs
// from, and would be gone once it quits.
bool PlatformPathInsideAppImage(const std::string& path);

// What the portal answered.
enum class PlatformPortalAnswer {
    granted,   // the portal did what was asked (autostart on, or off)
    refused,   // the user in the dialog or the desktop's policy said no, or a
               // second, different item of this application was asked for
    cannotAsk, // no session bus, no portal, no Background interface, or no
               // answer in time
};

struct PlatformPortalResult {
    PlatformPortalAnswer answer = PlatformPortalAnswer::cannotAsk;
    std::string reason; // in words, for a refusal or when the portal cannot be asked
};

// The portal's kept answer: the kit's copy of what the portal last answered,
// kept inside the sandbox.
struct PlatformPortalKeptAnswer {
    std::string path;       // the item's path inside the sandbox
    bool hidden = false;    // started with LOGIN_ITEM_HIDDEN=1
    bool autostart = false; // what was asked: start at login, or not
    bool granted = false;   // what the portal answered
    // The item starts at the next login (as far as the kit can know: the user
    // may delete the entry in the desktop's settings, which nobody is told).
    bool registered() const { return autostart && granted; }
    // The portal refused to start the item: it requires the user's approval.
    bool requiresApproval() const { return autostart && !granted; }
};

// Reads the kept answer into `answer`. False, with `why`, when there is none:
// nothing was ever asked in this sandbox, or the kept answer cannot be read
// or names no item (`answer` is then left as it was).
bool PlatformPortalReadKeptAnswer(PlatformPortalKeptAnswer& answer, std::string* why = nullptr);

// Asks the portal to start `path` (absolute, inside the sandbox) at login,
// hidden or not, with `reason` shown to the user. Refused without asking
// when the kept answer holds a registered item with another path, unless its
// application name (last path component) is `replaceName`: that item is
// replaced. The answer is kept when the portal gave one. Never fails: an
// answer of cannotAsk says why in its reason.
PlatformPortalResult PlatformPortalRegister(const std::string& path, bool hidden,
                                            const std::string& reason,
                                            const std::string& replaceName = std::string());

// Asks the portal to start nothing at login for this application. The
// portal removes its entry whether it grants or refuses; `reason` is shown
// where the desktop asks. The answer is kept when the portal gave one. Never
// fails: an answer of cannotAsk says why in its reason.
PlatformPortalResult PlatformPortalUnregister(const std::string& reason);

#endif
