// Internal to the platform layer: where the files of a sandboxed or
// portable program are. Tests point them elsewhere (testing/).
#ifndef LUMORA_PLATFORM_SANDBOX_H
#define LUMORA_PLATFORM_SANDBOX_H

#include "PlatformPortal.h"

#include <string>

namespace platform {
namespace portal {

// The file that marks a Flatpak sandbox: /.flatpak-info unless a test said
// otherwise.
const std::string& flatpakInfoPath();
void setFlatpakInfoPath(const std::string& path);

// The file that keeps the portal's last answer:
// $XDG_STATE_HOME/lumora/background-portal ($HOME/.local/state when unset).
// Empty when no home folder can be found.
std::string keptAnswerPath();

// How long a request waits for the portal's answer (the user may be
// looking at a dialog), in milliseconds.
int answerTimeoutMilliseconds();
void setAnswerTimeoutMilliseconds(int milliseconds);

// Writes the portal's last answer for the status to report, whole (new
// file, flushed, renamed). False when it cannot be written.
bool keepAnswer(const PlatformPortalKeptAnswer& answer);

} // namespace portal
} // namespace platform

#endif
