// Internal to the platform layer: the change protocol of one login item
// list, the one place that knows it (PlatformLoginItemService.h).
//
// A ListChange takes the list's lock, waiting at most kLoginItemLockPatience
// milliseconds, unless the change would write into a folder of another user
// (files::foreignFolder): then it takes nothing and makes nothing, and keeps it until it is
// released or destroyed; the change is published as the desktop's autostart entries then. In order:
// ready() (the lock is held and the list can be read), find() (the elements a target names, read
// under the lock), withdraw() (their entries, before the list loses them), write() (every removal
// from the last to the first, then the append, in one write of the list), or writeOptions() (the
// options of the elements found, in one write). A step that fails leaves the list as it was.
#ifndef LUMORA_PLATFORM_LIST_CHANGE_H
#define LUMORA_PLATFORM_LIST_CHANGE_H

#include "ItemMatcher.h"
#include "PlatformHeld.h"
#include "PlatformLoginItemService.h"

#include <set>
#include <string>
#include <vector>

namespace platform {
namespace loginitems {

class ListChange {
public:
    explicit ListChange(const LoginList& list);
    ~ListChange();
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

    // Whether the change may go on: the lock is held and the list can be
    // read (a missing list is an empty one). False with `failure` and `why`
    // otherwise.
    bool ready(LoginItemFailure& failure, std::string& why);

    // Whether the lock is held, for a change that needs no read of the list;
    // false with `failure` and `why` otherwise (foreignFolder, or
    // lockNotTaken).
    bool locked(LoginItemFailure& failure, std::string& why) const;

    // The elements `matcher` names within `reach`, last first, with their
    // paths as listed (LoginItemReach::storeReadable: as the store reports
    // them, so an element whose path the store cannot read is never named).
    std::vector<LoginItemChanged> find(ItemMatcher matcher, LoginItemReach reach) const;

    // Removes the entries of `elements` whose path is not `kept` from every
    // folder the kit wrote them into. False, with `why`, when one stays.
    bool withdraw(const std::vector<LoginItemChanged>& elements, const std::string& kept,
                  std::string& why);

    // Writes the list without `removed` (last first, as find gives them) and,
    // when `appended` is not empty, with a new item {"Hide": hidden, "Path":
    // appended} at its end. False, with `why`, when the store refuses; the
    // list is then as it was.
    bool write(const std::vector<LoginItemChanged>& removed, const std::string& appended,
               bool hidden, std::string& why);

    // Writes the list with the options of `elements` changed as `change`
    // says, every other key of their records kept. False, with `why`, when
    // the store refuses; the list is then as it was.
    bool writeOptions(const std::vector<LoginItemChanged>& elements,
                      const LoginItemOptionChange& change, std::string& why);

    // Releases the lock now: the change is published.
    void release();

private:
    // Writes `items` as the list; false, with `why`, when the store refuses.
    bool store(CFArrayRef items, std::string& why);

    const LoginList& list_;
    bool locked_ = false;
    std::string foreign_; // why the change would write into another user's folder
    Held value_;          // the list as read under the lock; null when there is none
};

} // namespace loginitems
} // namespace platform

#endif
