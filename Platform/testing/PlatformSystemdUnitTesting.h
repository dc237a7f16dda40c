// Test seam: the pure parts of a generated unit's state (its name, the
// properties systemctl printed, their words), for their unit tests, which
// call them without a user manager.
#ifndef LUMORA_PLATFORM_SYSTEMD_UNIT_TESTING_H
#define LUMORA_PLATFORM_SYSTEMD_UNIT_TESTING_H

#include "../loginitems/GeneratedUnit.h"

#endif
