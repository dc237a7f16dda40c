// The words a start at login leaves in a started item's environment: the
// login session starter gives every item it starts at login
// kStartedAtLoginVariable=1, and kStartHiddenVariable=1 when the item's "Hide"
// is true (inside a Flatpak sandbox the desktop portal's command line carries
// the second); nothing else sets them. One home for both names, below every
// room that starts an item or reads the words.
//
// Only constants: nothing here can fail, and they may be read from any
// thread.
#ifndef LUMORA_PLATFORM_STARTED_AT_LOGIN_H
#define LUMORA_PLATFORM_STARTED_AT_LOGIN_H

namespace platform {

inline constexpr char kStartedAtLoginVariable[] = "LOGIN_ITEM_STARTED_AT_LOGIN";
inline constexpr char kStartHiddenVariable[] = "LOGIN_ITEM_HIDDEN";

} // namespace platform

#endif
