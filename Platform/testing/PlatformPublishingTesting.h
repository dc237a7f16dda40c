// Test seam: the record of the entries published beside a login item list,
// read from and written as the text of its file (parseRecord, renderRecord),
// for its fuzzer, which feeds it bytes instead of files.
#ifndef LUMORA_PLATFORM_PUBLISHING_TESTING_H
#define LUMORA_PLATFORM_PUBLISHING_TESTING_H

#include "../loginitems/Publishing.h"

#endif
