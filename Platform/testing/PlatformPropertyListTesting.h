// Test seam: the property-list reader and writer of the preferences service,
// for their unit tests and fuzzers, which call them directly instead of going
// through preference files.
#ifndef LUMORA_PLATFORM_PROPERTY_LIST_TESTING_H
#define LUMORA_PLATFORM_PROPERTY_LIST_TESTING_H

#include "../propertylists/PropertyList.h"

#endif
