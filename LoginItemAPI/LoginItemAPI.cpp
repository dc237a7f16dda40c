// The login item store over the platform's preferences.
#include "LoginItemAPI.h"

#include "PlatformAutostart.h"
#include "PlatformLoginPlan.h"
#include "PlatformPathIdentity.h"
#include "PlatformPortal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Why this thread's last change failed, when the store can say it in words.
thread_local std::string LastFailureReason;

// Returns false so that a caller can record the reason and fail in one statement; the text stays
// in this thread's LastFailureReason until the next change clears it.
Boolean FailWithReason(const std::string& Reason) {
    LastFailureReason = Reason;
    return false;
}

// Inside a Flatpak sandbox the current user's list is the desktop portal's
// one item (PlatformPortal.h), kept as its last answer; there is no list of
// all users. Null outside a sandbox.
std::optional<std::string> SandboxAppId() {
    return PlatformSandboxAppId();
}

// The portal's item, when it starts at login.
std::optional<PlatformPortalKeptAnswer> SandboxItem() {
    // Empty when the kept answer cannot be read or does not say the item is registered, so a
    // refusal or a withdrawal reads as no item at all.
    PlatformPortalKeptAnswer Item;
    if (!PlatformPortalReadKeptAnswer(Item) || !Item.registered())
        return std::nullopt;
    return Item;
}

const char NoListForAllUsers[] =
    "inside a Flatpak sandbox there is no login item list for all users";

// 1,025, the size of the thread's result buffer: CFStringGetCString needs room for up to 1,024
// characters and the terminating NUL.
const CFIndex ReturnCharacterArraySize = sizeof ReturnCharacterArray;

// Compared by reference, not by content, so an equal string created elsewhere is refused.
Boolean IsAcceptedUser(CFStringRef WhosPreferences) {
    return WhosPreferences == kCFPreferencesCurrentUser || WhosPreferences == kCFPreferencesAnyUser;
}

// The current user's list is kept for any host, all users' for this host.
CFStringRef HostForUser(CFStringRef WhosPreferences) {
    // Each list has a fixed host pairing, and every read, write and synchronise must use the same
    // pairing to reach the same file.
    return WhosPreferences == kCFPreferencesCurrentUser ? kCFPreferencesAnyHost
                                                        : kCFPreferencesCurrentHost;
}

// A new reference to whatever is stored under the key (of any type), or null.
CFPropertyListRef CopyStoredLoginItems(CFStringRef WhosPreferences) {
    // Follows the Copy rule: the caller owns the reference and must release it, including when it
    // turns out not to be an array.
    return CFPreferencesCopyValue(CFSTR("AutoLaunchedApplicationDictionary"), CFSTR("loginwindow"),
                                  WhosPreferences, HostForUser(WhosPreferences));
}

Boolean IsArray(CFPropertyListRef Value) {
    return Value != NULL && CFGetTypeID(Value) == CFArrayGetTypeID();
}

// Sets the list and writes the domain; true when it reached the file. The
// list is published as autostart entries before its lock is released.
Boolean StoreLoginItems(CFStringRef WhosPreferences, CFArrayRef LoginItems) {
    // The result is only whether CFPreferencesSynchronize reached the file; the publishing call's
    // outcome does not enter it.
    PlatformLoginItemsPublishChanges();
    CFPreferencesSetValue(CFSTR("AutoLaunchedApplicationDictionary"), LoginItems,
                          CFSTR("loginwindow"), WhosPreferences, HostForUser(WhosPreferences));
    return CFPreferencesSynchronize(CFSTR("loginwindow"), WhosPreferences,
                                    HostForUser(WhosPreferences));
}

// The dictionary at LoginItemIndex of a stored value, not retained; null when
// the value is not a list, the index is outside it, or the element is not a
// dictionary.
CFDictionaryRef LoginItemAt(CFPropertyListRef ArrayOfLoginItems, int LoginItemIndex) {
    if (!IsArray(ArrayOfLoginItems))
        return NULL;
    // The array is borrowed from the caller's reference, so the element is not retained and is
    // valid only while that reference is held.
    const void* LoginItem =
        CFArrayGetValueAtIndex(static_cast<CFArrayRef>(ArrayOfLoginItems), LoginItemIndex);
    if (LoginItem == NULL || CFGetTypeID(LoginItem) != CFDictionaryGetTypeID())
        return NULL;
    return static_cast<CFDictionaryRef>(LoginItem);
}

// The last non-empty field of the path in ReturnCharacterArray, cut in place
// by strtok_r; null when there is none.
char* LastPathField() {
    char* Position = NULL;
    // strtok_r skips runs of "/" and writes NULs into the buffer, so after this the buffer no
    // longer holds the whole path. For "/opt/Foo/" the fields are "opt" and "Foo" and the result
    // points at "Foo"; for "/" there is no field and the result is null.
    char* Field = strtok_r(ReturnCharacterArray, "/", &Position);
    char* LastField = Field;
    while (Field != NULL) {
        LastField = Field;
        Field = strtok_r(NULL, "/", &Position);
    }
    return LastField;
}

// Request types 1 and 2 on one item. The caller releases the list.
char* PathOfLoginItem(CFDictionaryRef LoginItem, int RequestType) {
    if (!CFDictionaryContainsKey(LoginItem, CFSTR("Path")))
        return NULL;
    const void* StoredPath = CFDictionaryGetValue(LoginItem, CFSTR("Path"));
    // A "Path" that is not a string gives no answer rather than a conversion of another type.
    if (CFGetTypeID(StoredPath) != CFStringGetTypeID())
        return NULL;
    CFStringRef PathCopy =
        CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(StoredPath));
    if (PathCopy == NULL)
        return NULL;
    char* Result = NULL;
    // Conversion fails for a path that is not ASCII or that needs more than 1,024 characters. The
    // result is then null, and the buffer may hold partial text.
    if (CFStringGetCString(PathCopy, ReturnCharacterArray, ReturnCharacterArraySize,
                           kCFStringEncodingASCII))
        Result = RequestType == 1 ? ReturnCharacterArray : LastPathField();
    CFRelease(PathCopy);
    return Result;
}

// Request type 3 on one item. The caller releases the list.
char* HideOfLoginItem(CFDictionaryRef LoginItem) {
    if (!CFDictionaryContainsKey(LoginItem, CFSTR("Hide")))
        return NULL;
    const void* HideValue = CFDictionaryGetValue(LoginItem, CFSTR("Hide"));
    // The CFBoolean values are shared singletons, so identity comparison tells them apart; any
    // other stored type gives null.
    if (HideValue == kCFBooleanTrue)
        strcpy(ReturnCharacterArray, "true");
    else if (HideValue == kCFBooleanFalse)
        strcpy(ReturnCharacterArray, "false");
    else
        return NULL;
    return ReturnCharacterArray;
}

} // namespace

Boolean AddLoginItemWithPropertiesToUser(CFStringRef WhosPreferencesToChange,
                                         const char* AbsolutePath,
                                         Boolean HidetheApplicationOnLaunch) {
    // Only exactly 1 means hide. For example, a caller passing 2 stores false.
    CFBooleanRef HideValue = HidetheApplicationOnLaunch == 1 ? kCFBooleanTrue : kCFBooleanFalse;
    // Cleared first so that GetReasonOfLastLoginItemFailure never reports a reason left by an
    // earlier call on this thread.
    LastFailureReason.clear();
    if (!IsAcceptedUser(WhosPreferencesToChange) || AbsolutePath == NULL)
        return false;
    // Checked before the sandbox branch, so it refuses such a path both in and out of a sandbox.
    if (PlatformPathInsideAppImage(AbsolutePath))
        return FailWithReason(std::string(AbsolutePath) +
                              " lies inside the mounted AppImage this program runs from, which "
                              "is gone once it quits: install it outside the image first");
    if (SandboxAppId()) {
        // The portal holds only the current user's item, so the all-users selector fails with a
        // reason instead of silently doing nothing.
        if (WhosPreferencesToChange != kCFPreferencesCurrentUser)
            return FailWithReason(NoListForAllUsers);
        // Only a test that the path converts as ASCII, the same rule the stored list follows; the
        // string itself is not used.
        CFStringRef Checked =
            CFStringCreateWithCString(kCFAllocatorDefault, AbsolutePath, kCFStringEncodingASCII);
        if (Checked == NULL)
            return false;
        CFRelease(Checked);
        std::string Path = AbsolutePath;
        // For "/app/bin/viewer" the name is "viewer". With no "/" at all, find_last_of gives npos,
        // npos + 1 wraps to 0, and the whole path is the name.
        std::string Name = Path.substr(Path.find_last_of('/') + 1);
        PlatformPortalResult Asked = PlatformPortalRegister(Path, HidetheApplicationOnLaunch == 1,
                                                            "Start " + Name + " when you log in");
        // Any answer other than granted fails, carrying the portal's own reason.
        if (Asked.answer != PlatformPortalAnswer::granted)
            return FailWithReason(Asked.reason);
        return true;
    }
    CFStringRef PathValue =
        CFStringCreateWithCString(kCFAllocatorDefault, AbsolutePath, kCFStringEncodingASCII);
    if (PathValue == NULL)
        return false;
    CFPropertyListRef ArrayOfLoginItemsFixed = CopyStoredLoginItems(WhosPreferencesToChange);
    // A stored non-array is left as it is, and nothing is written.
    if (ArrayOfLoginItemsFixed != NULL && !IsArray(ArrayOfLoginItemsFixed)) {
        // Something else is stored under the key; it is not ours to replace.
        CFRelease(ArrayOfLoginItemsFixed);
        CFRelease(PathValue);
        return false;
    }
    // A missing key starts a new empty list, so the first item creates the key.
    if (ArrayOfLoginItemsFixed == NULL)
        ArrayOfLoginItemsFixed =
            CFArrayCreate(kCFAllocatorDefault, NULL, 0, &kCFTypeArrayCallBacks);
    if (ArrayOfLoginItemsFixed == NULL) {
        CFRelease(PathValue);
        return false;
    }
    // The stored value is immutable, so the append goes into a mutable copy that then replaces it.
    CFMutableArrayRef ArrayOfLoginItemsModifiable = CFArrayCreateMutableCopy(
        kCFAllocatorDefault, 0, static_cast<CFArrayRef>(ArrayOfLoginItemsFixed));
    if (ArrayOfLoginItemsModifiable == NULL) {
        CFRelease(ArrayOfLoginItemsFixed);
        CFRelease(PathValue);
        return false;
    }
    // The new item is built as a mutable copy of an empty dictionary, using CFType callbacks so
    // that its keys and values are retained.
    CFDictionaryRef EmptyLoginItem =
        CFDictionaryCreate(kCFAllocatorDefault, NULL, NULL, 0, &kCFTypeDictionaryKeyCallBacks,
                           &kCFTypeDictionaryValueCallBacks);
    if (EmptyLoginItem == NULL) {
        CFRelease(ArrayOfLoginItemsModifiable);
        CFRelease(ArrayOfLoginItemsFixed);
        CFRelease(PathValue);
        return false;
    }
    CFMutableDictionaryRef NewLoginItem =
        CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, EmptyLoginItem);
    if (NewLoginItem == NULL) {
        CFRelease(EmptyLoginItem);
        CFRelease(ArrayOfLoginItemsModifiable);
        CFRelease(ArrayOfLoginItemsFixed);
        CFRelease(PathValue);
        return false;
    }
    CFDictionaryAddValue(NewLoginItem, CFSTR("Hide"), HideValue);
    CFDictionaryAddValue(NewLoginItem, CFSTR("Path"), PathValue);
    // Appending does not check for duplicates: the same path added twice gives two items.
    CFArrayAppendValue(ArrayOfLoginItemsModifiable, NewLoginItem);
    // The local references are released after storing, whatever the outcome; the result is only
    // whether synchronising succeeded.
    Boolean Synchronized = StoreLoginItems(WhosPreferencesToChange, ArrayOfLoginItemsModifiable);
    CFRelease(NewLoginItem);
    CFRelease(EmptyLoginItem);
    CFRelease(ArrayOfLoginItemsModifiable);
    CFRelease(ArrayOfLoginItemsFixed);
    CFRelease(PathValue);
    return Synchronized;
}

char* ReturnLoginItemPropertyAtIndex(CFStringRef WhosPreferencesToList, int RequestType,
                                     int LoginItemIndex) {
    // Rejects request types outside 1–3, negative indexes and refused selectors before any
    // preferences are read.
    if (RequestType < 1 || RequestType > 3 || LoginItemIndex < 0 ||
        !IsAcceptedUser(WhosPreferencesToList))
        return NULL;
    if (SandboxAppId()) {
        std::optional<PlatformPortalKeptAnswer> Item = SandboxItem();
        // The portal's list has at most one item, at index 0, and only for the current user.
        if (WhosPreferencesToList != kCFPreferencesCurrentUser || !Item || LoginItemIndex != 0)
            return NULL;
        if (RequestType == 3) {
            strcpy(ReturnCharacterArray, Item->hidden ? "true" : "false");
            return ReturnCharacterArray;
        }
        // A path of 1,025 bytes or more cannot fit with its NUL, so it is refused rather than cut.
        if (Item->path.size() >= sizeof ReturnCharacterArray)
            return NULL;
        strcpy(ReturnCharacterArray, Item->path.c_str());
        // As in the stored case, type 2 splits the buffer in place; for example, "/app/bin/viewer"
        // yields "viewer".
        return RequestType == 1 ? ReturnCharacterArray : LastPathField();
    }
    CFPropertyListRef ArrayOfLoginItemsFixed = CopyStoredLoginItems(WhosPreferencesToList);
    if (ArrayOfLoginItemsFixed == NULL)
        return NULL;
    CFDictionaryRef LoginItem = LoginItemAt(ArrayOfLoginItemsFixed, LoginItemIndex);
    char* Result = NULL;
    if (LoginItem != NULL)
        Result =
            RequestType == 3 ? HideOfLoginItem(LoginItem) : PathOfLoginItem(LoginItem, RequestType);
    // The result was copied into the thread's buffer, so releasing the list here does not
    // invalidate it.
    CFRelease(ArrayOfLoginItemsFixed);
    return Result;
}

int GetCountOfLoginItems(CFStringRef WhosPreferencesToList) {
    if (!IsAcceptedUser(WhosPreferencesToList))
        return 0;
    if (SandboxAppId())
        return WhosPreferencesToList == kCFPreferencesCurrentUser && SandboxItem() ? 1 : 0;
    CFPropertyListRef ArrayOfLoginItemsFixed = CopyStoredLoginItems(WhosPreferencesToList);
    if (ArrayOfLoginItemsFixed == NULL)
        return 0;
    // Any stored value that is not an array counts as an empty list.
    CFIndex Count = IsArray(ArrayOfLoginItemsFixed)
                        ? CFArrayGetCount(static_cast<CFArrayRef>(ArrayOfLoginItemsFixed))
                        : 0;
    CFRelease(ArrayOfLoginItemsFixed);
    // CFIndex can exceed int; the count is clamped to INT_MAX instead of wrapping negative.
    return Count > INT_MAX ? INT_MAX : static_cast<int>(Count);
}

Boolean RemoveLoginItemAtIndex(CFStringRef WhosPreferencesToChange, int LoginItemIndex) {
    LastFailureReason.clear();
    // The sandbox branch runs before the index check, so there any index other than 0 simply
    // returns false.
    if (IsAcceptedUser(WhosPreferencesToChange) && SandboxAppId()) {
        if (WhosPreferencesToChange != kCFPreferencesCurrentUser)
            return FailWithReason(NoListForAllUsers);
        std::optional<PlatformPortalKeptAnswer> Item = SandboxItem();
        if (!Item || LoginItemIndex != 0)
            return false;
        std::string Name = Item->path.substr(Item->path.find_last_of('/') + 1);
        PlatformPortalResult Asked =
            PlatformPortalUnregister("Stop starting " + Name + " when you log in");
        if (Asked.answer != PlatformPortalAnswer::granted)
            return FailWithReason(Asked.reason);
        return true;
    }
    // With an empty list the upper bound is 0 - 1 = -1, so every index is refused.
    if (!IsAcceptedUser(WhosPreferencesToChange) || LoginItemIndex < 0 ||
        LoginItemIndex > GetCountOfLoginItems(WhosPreferencesToChange) - 1)
        return false;
    CFPropertyListRef ArrayOfLoginItemsFixed = CopyStoredLoginItems(WhosPreferencesToChange);
    if (ArrayOfLoginItemsFixed == NULL)
        return false;
    // A stored value that turned out not to be an array leaves nothing to copy, which is handled
    // the same way as a failed copy.
    CFMutableArrayRef ArrayOfLoginItemsModifiable =
        IsArray(ArrayOfLoginItemsFixed)
            ? CFArrayCreateMutableCopy(kCFAllocatorDefault, 0,
                                       static_cast<CFArrayRef>(ArrayOfLoginItemsFixed))
            : NULL;
    if (ArrayOfLoginItemsModifiable == NULL) {
        CFRelease(ArrayOfLoginItemsFixed);
        return false;
    }
    Boolean Synchronized = false;
    // The list may have shrunk since it was counted; then nothing is removed.
    if (LoginItemIndex < CFArrayGetCount(ArrayOfLoginItemsModifiable)) {
        CFArrayRemoveValueAtIndex(ArrayOfLoginItemsModifiable, LoginItemIndex);
        Synchronized = StoreLoginItems(WhosPreferencesToChange, ArrayOfLoginItemsModifiable);
    }
    CFRelease(ArrayOfLoginItemsModifiable);
    CFRelease(ArrayOfLoginItemsFixed);
    return Synchronized;
}

const char* GetReasonOfLastLoginItemFailure(void) {
    // Null rather than an empty string when no reason was recorded; the pointer stays valid until
    // this thread's next change.
    return LastFailureReason.empty() ? NULL : LastFailureReason.c_str();
}

Boolean PrintOutLoginItemAtIndex(CFStringRef WhosPreferencesToList, int LoginItemIndex) {
    // Checked against the count first, so an index past the end prints nothing at all.
    if (!IsAcceptedUser(WhosPreferencesToList) || LoginItemIndex < 0 ||
        LoginItemIndex >= GetCountOfLoginItems(WhosPreferencesToList))
        return false;
    // Every request reuses the thread's buffer, so each result is printed before the next request
    // overwrites it.
    char* Property = ReturnLoginItemPropertyAtIndex(WhosPreferencesToList, 1, LoginItemIndex);
    if (Property == NULL)
        return false;
    printf("\tFull path to App: %s\n", Property);
    Property = ReturnLoginItemPropertyAtIndex(WhosPreferencesToList, 3, LoginItemIndex);
    if (Property == NULL)
        return false;
    printf("\tHide Info:        %s\n", Property);
    Property = ReturnLoginItemPropertyAtIndex(WhosPreferencesToList, 2, LoginItemIndex);
    if (Property == NULL)
        return false;
    printf("\tExecutable Name:  %s\n", Property);
    return true;
}

Boolean PrintOutAllLoginItems(CFStringRef WhosPreferencesToList) {
    if (!IsAcceptedUser(WhosPreferencesToList))
        return false;
    int Count = GetCountOfLoginItems(WhosPreferencesToList);
    // An empty list still returns true after printing that line.
    if (Count == 0)
        printf("LoginItems are Empty (i.e. there are no LoginItems)\n");
    // Stops at the first item that cannot be printed, after its heading and any lines already
    // written.
    for (int LoginItemIndex = 0; LoginItemIndex < Count; ++LoginItemIndex) {
        printf("LoginItem Index %d:\n", LoginItemIndex);
        if (!PrintOutLoginItemAtIndex(WhosPreferencesToList, LoginItemIndex))
            return false;
    }
    return true;
}

Boolean PrintNumberOfLoginItems(CFStringRef WhosPreferencesToList) {
    if (!IsAcceptedUser(WhosPreferencesToList))
        return false;
    // A refused selector prints nothing; otherwise the count is printed, which is 0 when none is
    // stored.
    printf("The number of LoginItems is: %d", GetCountOfLoginItems(WhosPreferencesToList));
    return true;
}

namespace {

const platform::LoginList* ListOfUser(CFStringRef WhosPreferences) {
    // Null for a refused selector, which the change calls treat as invalid arguments.
    return IsAcceptedUser(WhosPreferences) ? platform::loginListOf(WhosPreferences) : NULL;
}

// How long a change waits for another program holding the list's lock.
const int ListLockPatienceMilliseconds = 5000;

// Copies Text into a fixed field, cut to fit.
template <size_t Size> void CopyField(char (&Field)[Size], const std::string& Text) {
    // Keeps at most Size - 1 bytes and always terminates the field. For a 24-byte field and a
    // 30-character text, 23 bytes are copied and field[23] is set to NUL.
    size_t Length = Text.size() < Size - 1 ? Text.size() : Size - 1;
    memcpy(Field, Text.data(), Length);
    Field[Length] = '\0';
}

// Where a sandboxed application's answer comes from. Inside a sandbox the
// lists are not the application's to read: the desktop portal's last answer
// for this application, kept by the kit (PlatformPortal.h), decides
// (requires-approval after a refusal). Outside a sandbox there is no such
// answer and the plan decides: false.
bool SandboxStatus(const char* Target, bool ByName, LoginItemStatus* Status) {
    // Returning false tells StatusNow to use the login plan instead.
    if (!SandboxAppId())
        return false;
    // Zeroing first leaves Detail, Path and the option and run fields empty or zero unless set
    // below.
    memset(Status, 0, sizeof *Status);
    Status->DecidingList = kLoginItemNoList;
    Status->Index = -1;
    PlatformPortalKeptAnswer Item;
    // Only a kept answer that asked for autostart can name the target; by name it compares the
    // application name, otherwise the exact path.
    const bool Kept = PlatformPortalReadKeptAnswer(Item) && Item.autostart;
    const bool Names =
        Kept && (ByName ? platform::applicationName(Item.path) == Target : Item.path == Target);
    // A registered answer is checked before a refusal, so the state is either starts or requires
    // approval, never both.
    if (Names && Item.registered()) {
        Status->State = kLoginItemStarts;
        CopyField(Status->StateName, "starts");
        CopyField(Status->Detail, "portal");
        CopyField(Status->Reason, "the desktop portal agreed to start it at login and wrote its "
                                  "autostart entry on the host (the user may still switch it off "
                                  "there, which nobody inside the sandbox is told)");
    } else if (Names && Item.requiresApproval()) {
        Status->State = kLoginItemRequiresApproval;
        CopyField(Status->StateName, "requires-approval");
        CopyField(Status->Reason, "the desktop portal refused to start it at login (the user or "
                                  "the desktop's policy): it requires approval");
    } else {
        Status->State = kLoginItemNotRegistered;
        CopyField(Status->StateName, "not-registered");
        CopyField(Status->Reason, "the desktop portal was not asked to start it at login");
        // Returns early, so a not-registered status keeps no list, index -1 and an empty Path.
        return true;
    }
    // The portal's item is always reported as index 0 of the current user's list.
    Status->ListsHolding = kLoginItemUserList;
    Status->DecidingList = kLoginItemUserList;
    Status->Index = 0;
    CopyField(Status->Path, Item.path);
    Status->Hidden = Item.hidden;
    return true;
}

void FillStatus(const platform::ItemStatus& Found, LoginItemStatus* Status) {
    // Fields that the plan does not give here, such as the options and run details, stay 0 or
    // false from this memset.
    memset(Status, 0, sizeof *Status);
    switch (Found.state) {
    case platform::ItemState::notRegistered:
        Status->State = kLoginItemNotRegistered;
        break;
    case platform::ItemState::starts:
        Status->State = kLoginItemStarts;
        break;
    case platform::ItemState::switchedOff:
        Status->State = kLoginItemSwitchedOff;
        break;
    case platform::ItemState::willNotStart:
        Status->State = kLoginItemWillNotStart;
        break;
    case platform::ItemState::requiresApproval:
        Status->State = kLoginItemRequiresApproval;
        break;
    }
    CopyField(Status->StateName, Found.word);
    CopyField(Status->Detail, Found.detail);
    CopyField(Status->Reason, Found.reason);
    // Both flags can be set when each list holds the item; for example, 1 | 2 gives 3.
    Status->ListsHolding = (Found.inUserList ? kLoginItemUserList : 0) |
                           (Found.inAllUsersList ? kLoginItemAllUsersList : 0);
    Status->DecidingList = kLoginItemNoList;
    Status->Index = -1;
    // Without a deciding item, Path stays empty and Index stays -1, even when a list holds the
    // item.
    if (Found.item != NULL && Found.decidingList != NULL) {
        const platform::ListPlan& List = *Found.decidingList;
        Status->DecidingList = List.list->allUsers ? kLoginItemAllUsersList : kLoginItemUserList;
        // The index is the pointer distance inside the deciding list's items vector, so Found.item
        // must point into that same vector.
        Status->Index = static_cast<int>(Found.item - List.items.data());
        CopyField(Status->Path, Found.item->launch.path);
        Status->Hidden = Found.item->launch.hidden;
    }
}

// The status of Target in the plan of the next login as it stands.
void StatusNow(const char* Target, bool ByName, LoginItemStatus* Status) {
    if (SandboxStatus(Target, ByName, Status))
        return;
    // The plan is local and is destroyed on return, so FillStatus copies everything it needs
    // before then.
    const platform::LoginPlan Plan = platform::planNextLogin(false, false);
    FillStatus(platform::statusOf(Plan, Target, ByName), Status);
}

// A failed change: the state as it stands, with why the change failed first.
Boolean ChangeFailed(const char* AbsolutePath, const std::string& Why, LoginItemStatus* Status) {
    // The status is read after the failure, so it shows the list as the failed change left it.
    StatusNow(AbsolutePath, false, Status);
    std::string Reason = Why;
    // For example, "list locked" plus a state reason "x" gives "list locked; x", cut to the 1,024
    // characters that fit in the field.
    if (Status->Reason[0] != '\0')
        Reason += "; " + std::string(Status->Reason);
    CopyField(Status->Reason, Reason);
    return false;
}

// Whether the store can keep Path and show it back: absolute ASCII of at most
// 1,024 bytes, without control characters a preference file cannot hold.
bool IsKeepablePath(const char* Path) {
    size_t Length = strlen(Path);
    // Rejects an empty path, one over the platform limit, and any relative path.
    if (Length == 0 || Length > platform::kLoginItemPathLimit || Path[0] != '/')
        return false;
    for (size_t At = 0; At < Length; ++At) {
        unsigned char Byte = static_cast<unsigned char>(Path[At]);
        // Rejects non-ASCII bytes, DEL and control bytes other than tab, line feed and carriage
        // return. For example, a path containing byte 0x01 is refused.
        if (Byte >= 0x80 || Byte == 0x7F ||
            (Byte < 0x20 && Byte != '\t' && Byte != '\n' && Byte != '\r'))
            return false;
    }
    return true;
}

// Holds a list's lock for one change, waiting a bounded time for it.
class ListLock {
public:
    explicit ListLock(const platform::LoginList& NList) : List(NList) {
        // Waits up to ListLockPatienceMilliseconds; the lock counts as held only on the
        // kPreferencesLocked answer.
        Locked = PlatformPreferencesLockDomainWithin(platform::loginListDomain(), List.user,
                                                     List.host, ListLockPatienceMilliseconds,
                                                     false) == kPreferencesLocked;
    }
    // Releasing in the destructor frees the lock on every early return from a change.
    ~ListLock() { Release(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    bool Held() const { return Locked; }
    // Releases it now: the change is published then.
    void Release() {
        if (Locked)
            PlatformPreferencesUnlockDomain(platform::loginListDomain(), List.user, List.host);
        Locked = false;
    }

private:
    // Held by reference, so the LoginList must outlive the lock.
    const platform::LoginList& List;
    bool Locked = false;
};

// The indexes of the items of the list naming the same file as Path, last
// first, and their stored paths.
std::vector<int> ItemsNaming(CFStringRef WhosPreferences, const char* Path,
                             std::set<std::string>& Paths) {
    std::vector<int> Found;
    // Walks from the last item to the first, so removing the found indexes in order never shifts
    // one still to be removed. For example, removing index 5 before index 2 leaves index 2 in
    // place.
    for (int LoginItemIndex = GetCountOfLoginItems(WhosPreferences) - 1; LoginItemIndex >= 0;
         --LoginItemIndex) {
        // Each read overwrites the thread's buffer, so the text is copied into a std::string at
        // once; items without a readable path are skipped.
        const char* Stored = ReturnLoginItemPropertyAtIndex(WhosPreferences, 1, LoginItemIndex);
        if (Stored == NULL)
            continue;
        std::string StoredPath = Stored;
        // Matches either the same text or a different text naming the same file. The set keeps
        // each distinct stored path once.
        if (StoredPath == Path || platform::sameFile(StoredPath, Path)) {
            Found.push_back(LoginItemIndex);
            Paths.insert(StoredPath);
        }
    }
    return Found;
}

const char LockRefused[] = "the list's lock could not be taken (another program holds it, "
                           "no permission, or no folder for it)";

// Why the list cannot be changed, under its lock: it cannot be read (a
// damaged file, a value that is not a list), so nothing in it can be found.
// Empty when it can.
std::string Unreadable(const platform::LoginList& List) {
    // A fresh plan is read under the lock, so a list damaged by another program is seen before any
    // change is made.
    const platform::LoginPlan Plan = platform::planNextLogin(false, false);
    const platform::ListPlan& Current = Plan.of(List);
    return Current.readable() ? std::string()
                              : std::string("cannot read ") + List.name + ": " + Current.failure();
}

// A change inside a sandbox: the portal made it, or says why not, and its
// kept answer is the state.
Boolean SandboxChanged(Boolean Made, const char* AbsolutePath, LoginItemStatus* Status) {
    // Success reports the state from the portal's kept answer through StatusNow.
    if (Made) {
        StatusNow(AbsolutePath, false, Status);
        return true;
    }
    // Uses the reason recorded by the store or by FailWithReason, with a generic one when none was
    // recorded.
    const char* Why = GetReasonOfLastLoginItemFailure();
    return ChangeFailed(AbsolutePath, Why != NULL ? Why : "the desktop portal refused", Status);
}

const char PortalSwitches[] =
    "inside a Flatpak sandbox the desktop portal writes the login item's autostart entry on the "
    "host, where the kit cannot switch it: the user switches it in the desktop's settings";

// Enable and disable, under the list's lock.
Boolean SwitchLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath, Boolean On,
                        LoginItemStatus* Status) {
    const platform::LoginList* List = ListOfUser(WhosPreferencesToChange);
    if (List == NULL || AbsolutePath == NULL || Status == NULL)
        return false;
    // Checked before taking the lock, so a sandboxed call never waits for the lock.
    if (SandboxAppId())
        return ChangeFailed(AbsolutePath, PortalSwitches, Status);
    // The steps below run in this order: lock, readability check, finding the items, then
    // switching each distinct path.
    ListLock Lock(*List);
    if (!Lock.Held())
        return ChangeFailed(AbsolutePath, LockRefused, Status);
    std::string Problem = Unreadable(*List);
    if (!Problem.empty())
        return ChangeFailed(AbsolutePath, Problem, Status);
    std::set<std::string> Paths;
    // Only the paths are needed: every stored spelling naming the file is switched, not only
    // AbsolutePath.
    ItemsNaming(WhosPreferencesToChange, AbsolutePath, Paths);
    if (Paths.empty())
        return ChangeFailed(AbsolutePath,
                            std::string("no item of ") + List->name + " has this path", Status);
    for (const std::string& Path : Paths) {
        std::string Why;
        if (!PlatformLoginItemSetEnabled(WhosPreferencesToChange, Path, On, &Why))
            return ChangeFailed(AbsolutePath, Why, Status);
    }
    // Released before reading the status so that the switch is published when the status is read.
    Lock.Release();
    StatusNow(AbsolutePath, false, Status);
    return true;
}

// The environment's word at the start of the process, read once.
struct StartWords {
    // Both stay false unless the variable's value is exactly "1".
    Boolean AtLogin = false;
    Boolean Hidden = false;
};

} // namespace

Boolean GetLoginItemStatus(CFStringRef WhosPreferencesToList, const char* AbsolutePath,
                           LoginItemStatus* Status) {
    // The selector is only validated; StatusNow looks at both lists regardless.
    if (!IsAcceptedUser(WhosPreferencesToList) || AbsolutePath == NULL || Status == NULL)
        return false;
    StatusNow(AbsolutePath, false, Status);
    return true;
}

Boolean GetLoginItemStatusByName(CFStringRef WhosPreferencesToList, const char* ApplicationName,
                                 LoginItemStatus* Status) {
    if (!IsAcceptedUser(WhosPreferencesToList) || ApplicationName == NULL || Status == NULL)
        return false;
    // By name, SandboxStatus compares the application name of the portal's kept path and the plan
    // is asked by name.
    StatusNow(ApplicationName, true, Status);
    return true;
}

Boolean RegisterLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                          Boolean HidetheApplicationOnLaunch, LoginItemStatus* Status) {
    const platform::LoginList* List = ListOfUser(WhosPreferencesToChange);
    if (List == NULL || AbsolutePath == NULL || Status == NULL)
        return false;
    // This check runs before IsKeepablePath and the lock, so these cases fail with the reason
    // AddLoginItemWithPropertiesToUser records.
    if (SandboxAppId() || PlatformPathInsideAppImage(AbsolutePath))
        // The portal's one item, or a path that is gone once the image quits:
        // the store's own call knows both.
        return SandboxChanged(AddLoginItemWithPropertiesToUser(WhosPreferencesToChange,
                                                               AbsolutePath,
                                                               HidetheApplicationOnLaunch),
                              AbsolutePath, Status);
    // Refused before the lock is taken, so a path that cannot be kept never waits for another
    // program.
    if (!IsKeepablePath(AbsolutePath))
        return ChangeFailed(AbsolutePath,
                            "the path cannot be kept: a login item's path is absolute ASCII of "
                            "at most 1024 bytes without control characters",
                            Status);
    ListLock Lock(*List);
    if (!Lock.Held())
        return ChangeFailed(AbsolutePath, LockRefused, Status);
    std::string Problem = Unreadable(*List);
    if (!Problem.empty())
        return ChangeFailed(AbsolutePath, Problem, Status);
    std::set<std::string> Paths;
    // Appends only when no item names the same file, so registering twice is a success that leaves
    // one item and keeps its switch state.
    if (ItemsNaming(WhosPreferencesToChange, AbsolutePath, Paths).empty() &&
        !AddLoginItemWithPropertiesToUser(WhosPreferencesToChange, AbsolutePath,
                                          HidetheApplicationOnLaunch))
        return ChangeFailed(AbsolutePath,
                            std::string("the store refused to change ") + List->name +
                                " (it cannot be read or written)",
                            Status);
    // Released before StatusNow so that the append is published first.
    Lock.Release();
    StatusNow(AbsolutePath, false, Status);
    return true;
}

Boolean UnregisterLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                            LoginItemStatus* Status) {
    const platform::LoginList* List = ListOfUser(WhosPreferencesToChange);
    if (List == NULL || AbsolutePath == NULL || Status == NULL)
        return false;
    if (SandboxAppId()) {
        PlatformPortalKeptAnswer Item;
        // Only a kept answer that asked for autostart and names the same file, by text or by file,
        // counts as this item.
        const bool Asked =
            PlatformPortalReadKeptAnswer(Item) && Item.autostart &&
            (Item.path == AbsolutePath || platform::sameFile(Item.path, AbsolutePath));
        // Nothing to withdraw, so success, reporting the state as it stands.
        if (!Asked)
            return SandboxChanged(true, AbsolutePath, Status);
        // Also after a refusal, so that the kept answer no longer asks for it.
        PlatformPortalResult Answer = PlatformPortalUnregister(
            "Stop starting " + platform::applicationName(Item.path) + " when you log in");
        // FailWithReason stores the portal's reason so that SandboxChanged can show it.
        if (Answer.answer != PlatformPortalAnswer::granted)
            FailWithReason(Answer.reason);
        return SandboxChanged(Answer.answer == PlatformPortalAnswer::granted, AbsolutePath, Status);
    }
    // As in registering, the lock is held across the readability check, the search and the
    // removal.
    ListLock Lock(*List);
    if (!Lock.Held())
        return ChangeFailed(AbsolutePath, LockRefused, Status);
    std::string Problem = Unreadable(*List);
    if (!Problem.empty())
        return ChangeFailed(AbsolutePath, Problem, Status);
    std::set<std::string> Paths;
    // Found lists the indexes last first, the order in which RemoveLoginItemAtIndex must remove
    // them.
    std::vector<int> Found = ItemsNaming(WhosPreferencesToChange, AbsolutePath, Paths);
    if (!Found.empty()) {
        // The entries go first: one left behind would keep starting the item.
        std::string Why;
        // Entries are withdrawn by every distinct stored path. If that fails, the list is not
        // touched and the reason says so.
        if (!PlatformLoginItemsWithdraw(WhosPreferencesToChange, Paths, &Why))
            return ChangeFailed(AbsolutePath, Why + "; the list is unchanged", Status);
        // Each removal rewrites the list; the indexes stay valid because later items go first.
        for (int LoginItemIndex : Found)
            if (!RemoveLoginItemAtIndex(WhosPreferencesToChange, LoginItemIndex))
                return ChangeFailed(
                    AbsolutePath, std::string("the store refused to change ") + List->name, Status);
    }
    Lock.Release();
    StatusNow(AbsolutePath, false, Status);
    return true;
}

Boolean EnableLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                        LoginItemStatus* Status) {
    // Enable and disable differ only in the flag they pass to SwitchLoginItem.
    return SwitchLoginItem(WhosPreferencesToChange, AbsolutePath, true, Status);
}

Boolean DisableLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                         LoginItemStatus* Status) {
    return SwitchLoginItem(WhosPreferencesToChange, AbsolutePath, false, Status);
}

Boolean TakeStartedAtLogin(Boolean* StartHidden) {
    // The flag and words are process-wide, so the environment is read and cleared once, even when
    // the first calls race on several threads.
    static std::once_flag Taken;
    static StartWords Words;
    std::call_once(Taken, [] {
        const char* AtLogin = getenv("LOGIN_ITEM_STARTED_AT_LOGIN");
        const char* Hidden = getenv("LOGIN_ITEM_HIDDEN");
        // Only the exact value "1" counts; "true" or "yes" read as false.
        Words.AtLogin = AtLogin != NULL && strcmp(AtLogin, "1") == 0;
        Words.Hidden = Hidden != NULL && strcmp(Hidden, "1") == 0;
        // Removed after reading so that children started later do not inherit them; later calls
        // answer from Words.
        unsetenv("LOGIN_ITEM_STARTED_AT_LOGIN");
        unsetenv("LOGIN_ITEM_HIDDEN");
    });
    // StartHidden is optional, and a null pointer is simply not written.
    if (StartHidden != NULL)
        *StartHidden = Words.Hidden;
    return Words.AtLogin;
}
