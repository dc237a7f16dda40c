// loginitems list --json: the listing of ItemView.h as a JSON array, one
// object per item with the keys index, path, name, hide, starts, reason,
// entry, entry_file, entry_reason, state, detail, last_login, delay,
// after_tray, keep_alive, running and gave_up, the same in and out of a
// Flatpak sandbox.
//
// Guarantees: pure functions of their arguments; the output is valid JSON
// whatever bytes a list holds (UTF-8 is kept, control characters are
// escaped). Safe from several threads.
#ifndef LUMORA_LOGINITEMS_JSON_RENDERER_H
#define LUMORA_LOGINITEMS_JSON_RENDERER_H

#include "ItemView.h"

#include <string>

namespace loginitems {

// `text` as a JSON string.
std::string jsonString(const std::string& text);

// The array, "[]" when there is no item, with a line feed after it.
std::string listJson(const Listing& listing);

} // namespace loginitems

#endif
