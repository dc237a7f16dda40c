// Items as loginitems shows them, for the renderers' tests: a listing of
// given items, and the desktop portal's item inside a sandbox.
#ifndef LUMORA_TEST_LISTED_ITEMS_H
#define LUMORA_TEST_LISTED_ITEMS_H

#include "ItemView.h"

#include <string>
#include <vector>

namespace listed_items {

// `items` numbered from 0, in the current user's list.
inline loginitems::Listing listOf(std::vector<loginitems::ListedItem> items) {
    loginitems::Listing listing;
    listing.listName = "the current user's login items";
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].index = i;
    listing.items = items;
    return listing;
}

// An item that starts, at `path`, with the given entry.
inline loginitems::ListedItem startingItem(const std::string& path, const std::string& name,
                                           bool hidden, loginitems::EntryKind entry,
                                           const char* detail) {
    loginitems::ListedItem item;
    item.path = path;
    item.name = name;
    item.hide = hidden ? "true" : "false";
    item.starts = true;
    item.entry = entry;
    item.state = "starts";
    item.detail = detail;
    return item;
}

// The desktop portal's item, as a sandbox lists it.
inline loginitems::ListedItem portalItem(bool hidden) {
    loginitems::ListedItem item =
        startingItem("/app/bin/helper", "helper", hidden, loginitems::EntryKind::portal, "portal");
    item.entryReason = "entry written on the host by the desktop portal";
    return item;
}

} // namespace listed_items

#endif
