// loginitems' text: every listing and answer it prints on standard output,
// from the plain values of ItemView.h, the same in and out of a Flatpak
// sandbox.
//
// Guarantees: pure functions of their arguments; every path, name and reason
// read from a list or a file is escaped for one line (LoginItemPaths.h), so a
// line of output is always one line. Safe from several threads.
#ifndef LUMORA_LOGINITEMS_TEXT_RENDERER_H
#define LUMORA_LOGINITEMS_TEXT_RENDERER_H

#include "ItemView.h"

#include <string>
#include <vector>

namespace loginitems {

// The default view: every item in the store's print-out form, three lines
// each; a value it cannot show is "-".
std::string plainText(const Listing& listing);

// The lines for standard error that say which values plainText could not
// show, and why.
std::vector<std::string> plainGaps(const Listing& listing);

// --count: the number of items.
std::string countText(const Listing& listing);

// list: one tab-separated line per item: index, hide, name, path, what the
// next login does with it, its autostart entry, its options, what the last
// login did (last, where readers of earlier versions find it).
std::string listText(const Listing& listing);

// --entries: one line per item with what starts it besides loginwindow-start.
std::string entriesText(const Listing& listing);

// why: the item, where it is listed, its state at the next login and what
// the last login did with it.
std::string whyText(const Explanation& explanation);

// The answers of the changes.
std::string addedText(const std::string& path, bool byPortal);
std::string removedText(const std::string& path, std::size_t index);
std::string switchedText(const std::string& path, bool on);
std::string optionsSetText(const std::string& path, const platform::LoginItemOptions& options);

// An item's options in words ("delay 30 s, after the tray, keep alive"), ""
// for none.
std::string optionWords(const platform::LoginItemOptions& options);
std::string unpublishedText(const std::string& listName);

} // namespace loginitems

#endif
