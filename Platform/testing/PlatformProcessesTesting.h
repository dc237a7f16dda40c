// Test seam: the one run of a child whose output is read, for its unit
// tests, which call it directly.
#ifndef LUMORA_PLATFORM_PROCESSES_TESTING_H
#define LUMORA_PLATFORM_PROCESSES_TESTING_H

#include "../processes/Capture.h"

#endif
