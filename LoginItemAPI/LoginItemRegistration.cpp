// The path-based registration calls of the login item store
// (LoginItemAPI.h): each hands its request to the login-item service
// (PlatformLoginItemService.h) and copies the answer into the caller's
// LoginItemStatus.
#include "LoginItemAPI.h"

#include "PlatformLoginItemService.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

// True only for the two selectors kCFPreferencesCurrentUser and kCFPreferencesAnyUser, compared by
// pointer identity; every entry point in this file checks this before asking the service anything.
Boolean IsAcceptedUser(CFStringRef WhosPreferences) {
    return WhosPreferences == kCFPreferencesCurrentUser || WhosPreferences == kCFPreferencesAnyUser;
}

// Copies Text into a fixed field, cut to fit.
template <size_t Size> void CopyField(char (&Field)[Size], const std::string& Text) {
    // Keeps at most Size - 1 bytes so the terminator always fits: for a 4-byte field and the text
    // "abcdef", Length is 3 and the field ends up holding "abc".
    size_t Length = Text.size() < Size - 1 ? Text.size() : Size - 1;
    memcpy(Field, Text.data(), Length);
    Field[Length] = '\0';
}

// Any value not listed, and notRegistered itself, falls out of the switch to
// kLoginItemNotRegistered.
LoginItemState StateOf(platform::ItemState State) {
    switch (State) {
    case platform::ItemState::notRegistered:
        break;
    case platform::ItemState::starts:
        return kLoginItemStarts;
    case platform::ItemState::switchedOff:
        return kLoginItemSwitchedOff;
    case platform::ItemState::willNotStart:
        return kLoginItemWillNotStart;
    case platform::ItemState::requiresApproval:
        return kLoginItemRequiresApproval;
    }
    return kLoginItemNotRegistered;
}

void FillStatus(const platform::ItemStatus& Found, LoginItemStatus* Status) {
    // Zeroing first makes every field not set below (Path, Hidden, DelaySeconds, the run fields)
    // read as zero or empty when the service names no item or the item is not running.
    memset(Status, 0, sizeof *Status);
    Status->State = StateOf(Found.state);
    CopyField(Status->StateName, Found.word);
    CopyField(Status->Detail, Found.detail);
    CopyField(Status->Reason, Found.reason);
    // A bit mask of the lists that hold the path: found in both gives kLoginItemUserList |
    // kLoginItemAllUsersList, found in neither gives 0.
    Status->ListsHolding = (Found.inUserList ? kLoginItemUserList : 0) |
                           (Found.inAllUsersList ? kLoginItemAllUsersList : 0);
    // Defaults of no deciding list and index -1 stay unless the service names both an item and the
    // list that decides for it.
    Status->DecidingList = kLoginItemNoList;
    Status->Index = -1;
    if (Found.item != NULL && Found.decidingList != NULL) {
        Status->DecidingList =
            Found.decidingList->list->allUsers ? kLoginItemAllUsersList : kLoginItemUserList;
        Status->Index = Found.item->index;
        CopyField(Status->Path, Found.item->launch.path);
        Status->Hidden = Found.item->launch.hidden;
        Status->DelaySeconds = Found.item->launch.options.delay;
        Status->AfterTray = Found.item->launch.options.afterTray;
        Status->KeepAlive = Found.item->launch.options.keepAlive;
        const platform::ItemRunState& Runs = Found.runs;
        // Pid, start time and restart count are copied only while the item runs; GaveUp is copied
        // either way.
        if (Runs.running) {
            Status->RunningPid = Runs.run.pid;
            Status->RunningSince = Runs.run.since;
            Status->Restarts = Runs.run.restarts;
        }
        Status->GaveUp = Runs.gaveUp;
    }
}

// The answer in the caller's Status: on failure, why the change failed
// first, then the state as it stands.
Boolean Answered(const platform::LoginItemAnswer& Answer, LoginItemStatus* Status) {
    // The status is filled before the outcome is checked, so even a failed change leaves the
    // current state in the caller's Status.
    FillStatus(Answer.status, Status);
    if (Answer.ok())
        return true;
    // For example, a why of "not allowed" and a stored Reason of "needs approval" give "not
    // allowed; needs approval", then cut to fit the Reason field.
    std::string Reason = Answer.why;
    if (Status->Reason[0] != '\0')
        Reason += "; " + std::string(Status->Reason);
    CopyField(Status->Reason, Reason);
    return false;
}

// The list a change asks for; null, with nothing done, for a refused
// selector or a null argument.
const platform::LoginList* ListOfChange(CFStringRef WhosPreferencesToChange,
                                        const char* AbsolutePath, LoginItemStatus* Status) {
    // Status is checked here too because every change writes its answer into it; when this returns
    // null the caller's Status is left untouched.
    if (!IsAcceptedUser(WhosPreferencesToChange) || AbsolutePath == NULL || Status == NULL)
        return NULL;
    return platform::loginListOf(WhosPreferencesToChange);
}

// One field of a LoginItemOptionChange: kept, or a value. False for a value
// a switch cannot hold (a delay out of range is the service's to refuse).
bool ReadOption(int Field, bool IsSwitch, std::optional<int>& Value) {
    // Kept leaves Value empty, so that option is not set in the change sent to the service.
    if (Field == kLoginItemOptionKept)
        return true;
    // A switch accepts only 0 or 1; for example 2 is refused, while a delay takes any integer
    // other than kLoginItemOptionKept.
    if (IsSwitch && Field != 0 && Field != 1)
        return false;
    Value = Field;
    return true;
}

} // namespace

Boolean GetLoginItemStatus(CFStringRef WhosPreferencesToList, const char* AbsolutePath,
                           LoginItemStatus* Status) {
    // The selector only gates the call; the lookup itself is the same for either accepted
    // selector.
    if (!IsAcceptedUser(WhosPreferencesToList) || AbsolutePath == NULL || Status == NULL)
        return false;
    // Returns true even when the path is not registered; the answer is in Status->State.
    FillStatus(platform::loginItemStatus(AbsolutePath, false).status, Status);
    return true;
}

Boolean GetLoginItemStatusByName(CFStringRef WhosPreferencesToList, const char* ApplicationName,
                                 LoginItemStatus* Status) {
    if (!IsAcceptedUser(WhosPreferencesToList) || ApplicationName == NULL || Status == NULL)
        return false;
    // Same as GetLoginItemStatus except that the service is asked by name, marked by true in place
    // of false.
    FillStatus(platform::loginItemStatus(ApplicationName, true).status, Status);
    return true;
}

Boolean RegisterLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                          Boolean HidetheApplicationOnLaunch, LoginItemStatus* Status) {
    const platform::LoginList* List = ListOfChange(WhosPreferencesToChange, AbsolutePath, Status);
    // Only a Boolean exactly equal to 1 asks for a hidden launch; any other nonzero value counts
    // as not hidden.
    return List != NULL && Answered(platform::registerLoginItem(*List, AbsolutePath,
                                                                HidetheApplicationOnLaunch == 1),
                                    Status);
}

Boolean UnregisterLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                            LoginItemStatus* Status) {
    const platform::LoginList* List = ListOfChange(WhosPreferencesToChange, AbsolutePath, Status);
    return List != NULL &&
           Answered(platform::unregisterLoginItem(*List, AbsolutePath, false), Status);
}

Boolean EnableLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                        LoginItemStatus* Status) {
    const platform::LoginList* List = ListOfChange(WhosPreferencesToChange, AbsolutePath, Status);
    // Enable and Disable differ only in the last argument passed to switchLoginItem, true here and
    // false there.
    return List != NULL &&
           Answered(platform::switchLoginItem(*List, AbsolutePath, false, true), Status);
}

Boolean DisableLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                         LoginItemStatus* Status) {
    const platform::LoginList* List = ListOfChange(WhosPreferencesToChange, AbsolutePath, Status);
    return List != NULL &&
           Answered(platform::switchLoginItem(*List, AbsolutePath, false, false), Status);
}

Boolean SetLoginItemOptions(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                            const LoginItemOptionChange* Change, LoginItemStatus* Status) {
    const platform::LoginList* List = ListOfChange(WhosPreferencesToChange, AbsolutePath, Status);
    // A null Change is refused like the other null arguments, with Status left untouched.
    if (List == NULL || Change == NULL)
        return false;
    std::optional<int> Delay, AfterTray, KeepAlive;
    platform::LoginItemOptionChange Options;
    if (!ReadOption(Change->DelaySeconds, false, Delay) ||
        !ReadOption(Change->AfterTray, true, AfterTray) ||
        !ReadOption(Change->KeepAlive, true, KeepAlive)) {
        // When an option is refused nothing is changed; Status gets the current state, and the
        // fixed message below replaces whatever reason the service gave.
        FillStatus(platform::loginItemStatus(AbsolutePath, false).status, Status);
        CopyField(Status->Reason,
                  "an option is neither kLoginItemOptionKept nor a value it can hold");
        return false;
    }
    Options.delay = Delay;
    // Only switches given a value are set on Options; a kept one stays as Options was
    // default-constructed.
    if (AfterTray)
        Options.afterTray = *AfterTray == 1;
    if (KeepAlive)
        Options.keepAlive = *KeepAlive == 1;
    return Answered(platform::setLoginItemOptions(*List, AbsolutePath, false, Options), Status);
}
