// Test seam: publishing's pure parts, for their unit tests and fuzzer, which
// call them directly instead of going through the autostart folders: the
// publication record read from and written as the text of its file
// (parsePublicationRecord, renderPublicationRecord), and the decision taken
// from a snapshot built by hand (decidePublication, decideSwitch,
// decideWithdrawal, markersToRemove).
#ifndef LUMORA_PLATFORM_PUBLISHING_TESTING_H
#define LUMORA_PLATFORM_PUBLISHING_TESTING_H

#include "../loginitems/PublicationDecision.h"
#include "../loginitems/PublicationRecord.h"

#endif
