// why: for each item of either list that the argument names, its state at
// the next login with its reason and what the last login did with it; for an
// item no list holds, its state alone.
#include "Commands.h"

#include "Exit.h"
#include "ListReading.h"
#include "LoginItemAPI.h"
#include "LoginItemPaths.h"
#include "PlatformPathIdentity.h"
#include "TextRenderer.h"

#include <cstdio>

namespace loginitems {

namespace {

using LastLogin = Explanation::LastLogin;

void print(const Explanation& explanation) {
    std::fputs(whyText(explanation).c_str(), stdout);
}

// Element `index` of `list`, with what the last login and the desktop did
// with it.
Explanation explainListed(const platform::ListPlan& list, std::size_t index,
                          const std::vector<platform::RecordedLogin>& logins) {
    const platform::PlannedItem& item = list.items[index];
    const platform::ItemStatus status = platform::statusOf(item, list);
    Explanation explanation;
    explanation.path = item.launch.path;
    explanation.listed = "item " + std::to_string(index) + " of " + list.list->name;
    explanation.state = status.word;
    explanation.detail = status.detail;
    explanation.reason = status.reason;
    if (const platform::LoginEvent* event = platform::lastLoginEvent(logins, item.launch.path))
        explanation.event = *event;
    explanation.lastLogin = logins.empty()      ? LastLogin::notRecorded
                            : explanation.event ? LastLogin::seen
                                                : LastLogin::notSeen;
    if (item.fate == platform::ItemFate::starts && item.entry.hadEntry &&
        !item.entry.file.empty()) {
        explanation.askedDesktop = true;
        explanation.unit = platform::generatedUnitState(item.entry.file, explanation.unitWhy);
    }
    return explanation;
}

// Inside a sandbox: the portal's item, from the library's status call.
int explainSandboxed(const std::string& target) {
    const bool byPath = target.find('/') != std::string::npos;
    LoginItemStatus status;
    if (byPath ? !GetLoginItemStatus(kCFPreferencesCurrentUser,
                                     platform::absolutePath(target).c_str(), &status)
               : !GetLoginItemStatusByName(kCFPreferencesCurrentUser, target.c_str(), &status))
        return kExitListFailed;
    Explanation explanation;
    explanation.path = status.Path[0] != '\0' ? status.Path : target;
    explanation.state = status.StateName;
    explanation.detail = status.Detail;
    explanation.reason = status.Reason;
    explanation.lastLogin = LastLogin::sandboxed;
    print(explanation);
    return kExitDone;
}

} // namespace

int explainItems(const Where& where, const std::string& target) {
    if (where.sandbox)
        return explainSandboxed(target);
    const bool byPath = target.find('/') != std::string::npos;
    const std::string path = byPath ? platform::absolutePath(target) : target;
    if (byPath && path.empty()) {
        complain("cannot make '" + lumora::printablePath(target) +
                 "' absolute: the current folder cannot be found");
        return kExitPathUnusable;
    }
    const platform::LoginPlan next = currentPlan();
    const std::vector<platform::RecordedLogin> logins = recordedLogins();
    bool any = false;
    for (const platform::ListPlan* list : {&next.user, &next.allUsers}) {
        if (!list->readable()) {
            complain(unreadable(*list));
            continue;
        }
        for (std::size_t index = 0; index < list->items.size(); ++index) {
            const platform::PlannedItem& item = list->items[index];
            const std::string& itemPath = item.launch.path;
            if (itemPath.empty() || item.listedBefore)
                continue;
            bool matches = byPath ? itemPath == path || platform::sameFile(itemPath, path)
                                  : platform::applicationName(itemPath) == target;
            if (!matches)
                continue;
            any = true;
            print(explainListed(*list, index, logins));
        }
    }
    if (any)
        return kExitDone;
    // An item no list holds: its state and what a login did with it, without
    // a detail.
    const platform::ItemStatus status = platform::statusOf(next, path, !byPath);
    Explanation explanation;
    explanation.path = target;
    explanation.state = status.word;
    explanation.reason = status.reason;
    if (const platform::LoginEvent* event =
            byPath ? platform::lastLoginEvent(logins, path) : nullptr) {
        explanation.event = *event;
        explanation.lastLogin = LastLogin::seen;
    }
    print(explanation);
    return kExitDone;
}

} // namespace loginitems
