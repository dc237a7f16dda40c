// Test seam: the files' room's own helpers (the escaping of a line's field,
// the trust rule, the rule against another user's folders, the lock and its
// bounded wait, where the user's folders are), for their unit tests, which
// call them directly.
#ifndef LUMORA_PLATFORM_FILES_TESTING_H
#define LUMORA_PLATFORM_FILES_TESTING_H

#include "../files/FileLock.h"
#include "../files/ForeignFolder.h"
#include "../files/LineFields.h"
#include "../files/Paths.h"
#include "../files/Places.h"
#include "../files/Trust.h"

#endif
