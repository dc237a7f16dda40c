// Test seam: the way from a start of a keep-alive item to its login's
// supervisor (the request's bytes, the socket found or made, the message
// with its descriptors), for its unit tests, which call it directly instead
// of going through two processes.
#ifndef LUMORA_PLATFORM_SUPERVISION_TESTING_H
#define LUMORA_PLATFORM_SUPERVISION_TESTING_H

#include "../loginitems/SupervisorChannel.h"

#endif
