// The login item store over the platform's preferences: the index-based
// calls and their diagnostics (LoginItemAPI.h). Inside a Flatpak sandbox the
// login-item service says what the current user's list is (the desktop
// portal's one item) and makes its changes.
#include "LoginItemAPI.h"

#include "PlatformAutostart.h"
#include "PlatformHeld.h"
#include "PlatformLoginItemService.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

using platform::Held;

namespace {

// Why this thread's last change failed, when the store can say it in words.
thread_local std::string LastFailureReason;

// Records the reason and returns false, so a caller can end with return FailWithReason(...).
Boolean FailWithReason(const std::string& Reason) {
    LastFailureReason = Reason;
    return false;
}

// Every string the store hands back lives in the shared ReturnCharacterArray, so each result is
// overwritten by the next property request.
const CFIndex ReturnCharacterArraySize = sizeof ReturnCharacterArray;

Boolean IsAcceptedUser(CFStringRef WhosPreferences) {
    return WhosPreferences == kCFPreferencesCurrentUser || WhosPreferences == kCFPreferencesAnyUser;
}

// The current user's list is kept for any host, all users' for this host.
CFStringRef HostForUser(CFStringRef WhosPreferences) {
    // The two accepted selectors pair with different hosts: current user with any host, any user
    // with the current host.
    return WhosPreferences == kCFPreferencesCurrentUser ? kCFPreferencesAnyHost
                                                        : kCFPreferencesCurrentHost;
}

// A new reference to whatever is stored under the key (of any type), or null.
CFPropertyListRef CopyStoredLoginItems(CFStringRef WhosPreferences) {
    // The caller owns the returned reference; every caller here adopts it into a Held.
    return CFPreferencesCopyValue(platform::loginListKey(), platform::loginListDomain(),
                                  WhosPreferences, HostForUser(WhosPreferences));
}

Boolean IsArray(CFPropertyListRef Value) {
    return Value != NULL && CFGetTypeID(Value) == CFArrayGetTypeID();
}

// Sets the list and writes the domain; true when it reached the file. The
// list is published as autostart entries before its lock is released.
Boolean StoreLoginItems(CFStringRef WhosPreferences, CFArrayRef LoginItems) {
    // Publishing comes before the value is set and synchronized; the result is only that of
    // CFPreferencesSynchronize, so false means the domain was not written even though the value
    // was set in memory.
    PlatformLoginItemsPublishChanges();
    CFPreferencesSetValue(platform::loginListKey(), LoginItems, platform::loginListDomain(),
                          WhosPreferences, HostForUser(WhosPreferences));
    return CFPreferencesSynchronize(platform::loginListDomain(), WhosPreferences,
                                    HostForUser(WhosPreferences));
}

// The dictionary at LoginItemIndex of a stored value, not retained; null when
// the value is not a list, the index is outside it, or the element is not a
// dictionary.
CFDictionaryRef LoginItemAt(CFPropertyListRef ArrayOfLoginItems, int LoginItemIndex) {
    // The stored value can be any property-list type, so it is checked before the cast to an
    // array.
    if (!IsArray(ArrayOfLoginItems))
        return NULL;
    const void* LoginItem =
        CFArrayGetValueAtIndex(static_cast<CFArrayRef>(ArrayOfLoginItems), LoginItemIndex);
    // An element of another type, such as a string, gives null rather than a wrong cast.
    if (LoginItem == NULL || CFGetTypeID(LoginItem) != CFDictionaryGetTypeID())
        return NULL;
    return static_cast<CFDictionaryRef>(LoginItem);
}

// The last non-empty field of the path in ReturnCharacterArray, cut in place
// by strtok_r; null when there is none.
char* LastPathField() {
    char* Position = NULL;
    // strtok_r skips empty fields, so "/Applications/Mail.app/" gives "Mail.app"; it writes NUL
    // bytes into the buffer, so the full path no longer reads whole afterwards.
    char* Field = strtok_r(ReturnCharacterArray, "/", &Position);
    char* LastField = Field;
    while (Field != NULL) {
        LastField = Field;
        Field = strtok_r(NULL, "/", &Position);
    }
    return LastField;
}

// Request types kLoginItemRequestPath and kLoginItemRequestName on one item.
// The caller releases the list.
char* PathOfLoginItem(CFDictionaryRef LoginItem, int RequestType) {
    // An item without a Path key yields null.
    if (!CFDictionaryContainsKey(LoginItem, CFSTR("Path")))
        return NULL;
    const void* StoredPath = CFDictionaryGetValue(LoginItem, CFSTR("Path"));
    // A Path stored as a non-string, such as a number, yields null.
    if (CFGetTypeID(StoredPath) != CFStringGetTypeID())
        return NULL;
    Held PathCopy =
        Held::adopt(CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(StoredPath)));
    if (PathCopy.get() == NULL)
        return NULL;
    // Conversion fails, giving null, for a path with non-ASCII characters or one too long for the
    // buffer with its terminator.
    if (!CFStringGetCString(static_cast<CFStringRef>(PathCopy.get()), ReturnCharacterArray,
                            ReturnCharacterArraySize, kCFStringEncodingASCII))
        return NULL;
    // A path request returns the whole buffer; a name request returns its last field.
    return RequestType == kLoginItemRequestPath ? ReturnCharacterArray : LastPathField();
}

// Request type kLoginItemRequestHide on one item. The caller releases the
// list.
char* HideOfLoginItem(CFDictionaryRef LoginItem) {
    if (!CFDictionaryContainsKey(LoginItem, CFSTR("Hide")))
        return NULL;
    const void* HideValue = CFDictionaryGetValue(LoginItem, CFSTR("Hide"));
    // Only the two Boolean singletons are understood; a number or string stored under Hide yields
    // null.
    if (HideValue == kCFBooleanTrue)
        strcpy(ReturnCharacterArray, "true");
    else if (HideValue == kCFBooleanFalse)
        strcpy(ReturnCharacterArray, "false");
    else
        return NULL;
    return ReturnCharacterArray;
}

// The list of the accepted selector WhosPreferences.
const platform::LoginList& ListOf(CFStringRef WhosPreferences) {
    // Dereferences the service's list for the selector; callers pass only selectors that have
    // passed IsAcceptedUser.
    return *platform::loginListOf(WhosPreferences);
}

// Inside a Flatpak sandbox: the portal's item as the list's one element,
// when it starts at login.
char* PropertyOfPortalItem(const PlatformPortalKeptAnswer& Item, int RequestType) {
    // The hidden flag comes straight from the portal's answer, with no path involved.
    if (RequestType == kLoginItemRequestHide) {
        strcpy(ReturnCharacterArray, Item.hidden ? "true" : "false");
        return ReturnCharacterArray;
    }
    // A path whose size plus terminator exceeds the buffer gives null rather than a cut path.
    if (Item.path.size() >= sizeof ReturnCharacterArray)
        return NULL;
    strcpy(ReturnCharacterArray, Item.path.c_str());
    return RequestType == kLoginItemRequestPath ? ReturnCharacterArray : LastPathField();
}

} // namespace

Boolean AddLoginItemWithPropertiesToUser(CFStringRef WhosPreferencesToChange,
                                         const char* AbsolutePath,
                                         Boolean HidetheApplicationOnLaunch) {
    CFBooleanRef HideValue = HidetheApplicationOnLaunch == 1 ? kCFBooleanTrue : kCFBooleanFalse;
    // Cleared first so a reason from an earlier call never outlives this one; the plain false
    // returns below leave it empty.
    LastFailureReason.clear();
    if (!IsAcceptedUser(WhosPreferencesToChange) || AbsolutePath == NULL)
        return false;
    std::string Refusal;
    // The service may refuse a path before anything is changed; its words then become the reason.
    if (platform::registrationRefusal(AbsolutePath, &Refusal) != platform::LoginItemFailure::none)
        return FailWithReason(Refusal);
    // Inside the sandbox the service makes the change and the stored preferences are not touched.
    if (platform::loginItemsInSandbox(NULL)) {
        platform::LoginItemAnswer Answer = platform::registerLoginItem(
            ListOf(WhosPreferencesToChange), AbsolutePath, HidetheApplicationOnLaunch == 1);
        return Answer.ok() ? true : FailWithReason(Answer.why);
    }
    Held PathValue = Held::adopt(
        CFStringCreateWithCString(kCFAllocatorDefault, AbsolutePath, kCFStringEncodingASCII));
    // Creating the string fails for a path that is not ASCII, and the call then fails with no
    // reason.
    if (PathValue.get() == NULL)
        return false;
    Held ArrayOfLoginItemsFixed = Held::adopt(CopyStoredLoginItems(WhosPreferencesToChange));
    // Something else stored under the key is not ours to replace.
    if (ArrayOfLoginItemsFixed.get() != NULL && !IsArray(ArrayOfLoginItemsFixed.get()))
        return false;
    // No stored value starts an empty array, so the first item goes to index 0.
    if (ArrayOfLoginItemsFixed.get() == NULL)
        ArrayOfLoginItemsFixed =
            Held::adopt(CFArrayCreate(kCFAllocatorDefault, NULL, 0, &kCFTypeArrayCallBacks));
    if (ArrayOfLoginItemsFixed.get() == NULL)
        return false;
    // The stored array is immutable, so a mutable copy receives the new item.
    CFMutableArrayRef ArrayOfLoginItemsModifiable = CFArrayCreateMutableCopy(
        kCFAllocatorDefault, 0, static_cast<CFArrayRef>(ArrayOfLoginItemsFixed.get()));
    Held ModifiableHeld = Held::adopt(ArrayOfLoginItemsModifiable);
    if (ArrayOfLoginItemsModifiable == NULL)
        return false;
    Held EmptyLoginItem = Held::adopt(CFDictionaryCreate(kCFAllocatorDefault, NULL, NULL, 0,
                                                         &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks));
    if (EmptyLoginItem.get() == NULL)
        return false;
    CFMutableDictionaryRef NewLoginItem = CFDictionaryCreateMutableCopy(
        kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(EmptyLoginItem.get()));
    Held NewLoginItemHeld = Held::adopt(NewLoginItem);
    if (NewLoginItem == NULL)
        return false;
    // The new item holds just Hide and Path; appended at the end, it takes the index equal to the
    // old count.
    CFDictionaryAddValue(NewLoginItem, CFSTR("Hide"), HideValue);
    CFDictionaryAddValue(NewLoginItem, CFSTR("Path"), PathValue.get());
    CFArrayAppendValue(ArrayOfLoginItemsModifiable, NewLoginItem);
    // Released in the reverse order of creation as the Helds go.
    return StoreLoginItems(WhosPreferencesToChange, ArrayOfLoginItemsModifiable);
}

char* ReturnLoginItemPropertyAtIndex(CFStringRef WhosPreferencesToList, int RequestType,
                                     int LoginItemIndex) {
    // RequestType must lie between kLoginItemRequestPath and kLoginItemRequestHide inclusive;
    // kLoginItemRequestName is handled by PathOfLoginItem below.
    if (RequestType < kLoginItemRequestPath || RequestType > kLoginItemRequestHide ||
        LoginItemIndex < 0 || !IsAcceptedUser(WhosPreferencesToList))
        return NULL;
    std::optional<PlatformPortalKeptAnswer> Listed;
    if (platform::loginItemsInSandbox(&Listed)) {
        // In the sandbox only the current user's list has an item, at index 0 and only when the
        // portal reports one.
        if (WhosPreferencesToList != kCFPreferencesCurrentUser || !Listed || LoginItemIndex != 0)
            return NULL;
        return PropertyOfPortalItem(*Listed, RequestType);
    }
    Held ArrayOfLoginItemsFixed = Held::adopt(CopyStoredLoginItems(WhosPreferencesToList));
    if (ArrayOfLoginItemsFixed.get() == NULL)
        return NULL;
    CFDictionaryRef LoginItem = LoginItemAt(ArrayOfLoginItemsFixed.get(), LoginItemIndex);
    if (LoginItem == NULL)
        return NULL;
    // The result points into ReturnCharacterArray and stays valid only until the next request.
    return RequestType == kLoginItemRequestHide ? HideOfLoginItem(LoginItem)
                                                : PathOfLoginItem(LoginItem, RequestType);
}

int GetCountOfLoginItems(CFStringRef WhosPreferencesToList) {
    if (!IsAcceptedUser(WhosPreferencesToList))
        return 0;
    std::optional<PlatformPortalKeptAnswer> Listed;
    if (platform::loginItemsInSandbox(&Listed))
        return WhosPreferencesToList == kCFPreferencesCurrentUser && Listed ? 1 : 0;
    Held ArrayOfLoginItemsFixed = Held::adopt(CopyStoredLoginItems(WhosPreferencesToList));
    if (!IsArray(ArrayOfLoginItemsFixed.get()))
        return 0;
    CFIndex Count = CFArrayGetCount(static_cast<CFArrayRef>(ArrayOfLoginItemsFixed.get()));
    // A CFIndex count is clamped so it fits the int result.
    return Count > INT_MAX ? INT_MAX : static_cast<int>(Count);
}

Boolean RemoveLoginItemAtIndex(CFStringRef WhosPreferencesToChange, int LoginItemIndex) {
    LastFailureReason.clear();
    std::optional<PlatformPortalKeptAnswer> Listed;
    if (IsAcceptedUser(WhosPreferencesToChange) && platform::loginItemsInSandbox(&Listed)) {
        // In the sandbox the all-users selector ignores the index and passes an empty path; the
        // current user's needs the portal item at index 0 and removes by its path.
        const bool AllUsers = WhosPreferencesToChange != kCFPreferencesCurrentUser;
        if (!AllUsers && (!Listed || LoginItemIndex != 0))
            return false;
        platform::LoginItemAnswer Answer = platform::unregisterLoginItem(
            ListOf(WhosPreferencesToChange), AllUsers ? std::string() : Listed->path, false);
        return Answer.ok() ? true : FailWithReason(Answer.why);
    }
    // With an empty list the bound is 0 - 1 = -1, so every index is refused.
    if (!IsAcceptedUser(WhosPreferencesToChange) || LoginItemIndex < 0 ||
        LoginItemIndex > GetCountOfLoginItems(WhosPreferencesToChange) - 1)
        return false;
    Held ArrayOfLoginItemsFixed = Held::adopt(CopyStoredLoginItems(WhosPreferencesToChange));
    if (!IsArray(ArrayOfLoginItemsFixed.get()))
        return false;
    CFMutableArrayRef ArrayOfLoginItemsModifiable = CFArrayCreateMutableCopy(
        kCFAllocatorDefault, 0, static_cast<CFArrayRef>(ArrayOfLoginItemsFixed.get()));
    Held ModifiableHeld = Held::adopt(ArrayOfLoginItemsModifiable);
    if (ArrayOfLoginItemsModifiable == NULL)
        return false;
    // The list may have shrunk since it was counted; then nothing is removed.
    if (LoginItemIndex >= CFArrayGetCount(ArrayOfLoginItemsModifiable))
        return false;
    // Later items shift down one, so their indexes change after the store.
    CFArrayRemoveValueAtIndex(ArrayOfLoginItemsModifiable, LoginItemIndex);
    return StoreLoginItems(WhosPreferencesToChange, ArrayOfLoginItemsModifiable);
}

const char* GetReasonOfLastLoginItemFailure(void) {
    // Null rather than an empty string when there is no reason; the text stays valid only until
    // this thread's next add or remove clears or sets it.
    return LastFailureReason.empty() ? NULL : LastFailureReason.c_str();
}

Boolean PrintOutLoginItemAtIndex(CFStringRef WhosPreferencesToList, int LoginItemIndex) {
    if (!IsAcceptedUser(WhosPreferencesToList) || LoginItemIndex < 0 ||
        LoginItemIndex >= GetCountOfLoginItems(WhosPreferencesToList))
        return false;
    // Each request overwrites the shared buffer, so each value is printed before the next is asked
    // for; the name request cuts the buffer, so it comes last.
    char* Property = ReturnLoginItemPropertyAtIndex(WhosPreferencesToList, kLoginItemRequestPath,
                                                    LoginItemIndex);
    if (Property == NULL)
        return false;
    printf("\tFull path to App: %s\n", Property);
    Property = ReturnLoginItemPropertyAtIndex(WhosPreferencesToList, kLoginItemRequestHide,
                                              LoginItemIndex);
    if (Property == NULL)
        return false;
    printf("\tHide Info:        %s\n", Property);
    Property = ReturnLoginItemPropertyAtIndex(WhosPreferencesToList, kLoginItemRequestName,
                                              LoginItemIndex);
    if (Property == NULL)
        return false;
    printf("\tExecutable Name:  %s\n", Property);
    return true;
}

Boolean PrintOutAllLoginItems(CFStringRef WhosPreferencesToList) {
    if (!IsAcceptedUser(WhosPreferencesToList))
        return false;
    int Count = GetCountOfLoginItems(WhosPreferencesToList);
    // With no items this message is the only output and the call still returns true.
    if (Count == 0)
        printf("LoginItems are Empty (i.e. there are no LoginItems)\n");
    for (int LoginItemIndex = 0; LoginItemIndex < Count; ++LoginItemIndex) {
        printf("LoginItem Index %d:\n", LoginItemIndex);
        // Stops at the first item that cannot be printed, after its header line has already gone
        // out.
        if (!PrintOutLoginItemAtIndex(WhosPreferencesToList, LoginItemIndex))
            return false;
    }
    return true;
}

Boolean PrintNumberOfLoginItems(CFStringRef WhosPreferencesToList) {
    if (!IsAcceptedUser(WhosPreferencesToList))
        return false;
    // Prints without a trailing newline.
    printf("The number of LoginItems is: %d", GetCountOfLoginItems(WhosPreferencesToList));
    return true;
}
