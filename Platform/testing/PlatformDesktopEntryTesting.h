// Test seam: one autostart entry's text (file names, Exec, rendering over an
// existing file, reading) and the digest behind the entries' names, for their
// unit tests and fuzzers, which call them directly instead of going through
// the autostart folders.
#ifndef LUMORA_PLATFORM_DESKTOP_ENTRY_TESTING_H
#define LUMORA_PLATFORM_DESKTOP_ENTRY_TESTING_H

#include "../loginitems/DesktopEntry.h"
#include "../loginitems/Digest.h"

#endif
