// why: for each item of either list that the argument names, its state at
// the next login with its reason and what the last login did with it; for an
// item no list holds, its state alone. The login-item service's status call
// plans only the items the argument names.
#include "Commands.h"

#include "Arguments.h"
#include "Exit.h"
#include "ListReading.h"
#include "PlatformLoginItemService.h"
#include "PlatformSupervision.h"
#include "PlatformSystemdRestart.h"
#include "PlatformSystemdUnit.h"
#include "TextRenderer.h"

#include <algorithm>

namespace loginitems {

namespace {

using LastLogin = Explanation::LastLogin;

// An element of `list`, with what the last login and the desktop did with
// it; inside a sandbox, neither is known.
Explanation explainListed(const platform::PlannedItem& item, const platform::ListPlan& list,
                          const std::vector<platform::RecordedLogin>& logins) {
    const platform::ItemStatus status = platform::statusOf(item, list);
    Explanation explanation;
    explanation.path = item.launch.path;
    explanation.state = status.word;
    explanation.detail = status.detail;
    explanation.reason = status.reason;
    if (list.sandboxed) {
        explanation.lastLogin = LastLogin::sandboxed;
        return explanation;
    }
    explanation.listed = "item " + std::to_string(item.index) + " of " + list.list->name;
    // The login's own start says most; what the keep-alive supervision or
    // systemd's restarts did after it follows, each on its own.
    std::vector<platform::RecordedLogin> starts = logins;
    if (!starts.empty()) {
        std::vector<platform::LoginEvent>& events = starts.back().events;
        auto keepingAlive = [](const platform::LoginEvent& event) {
            return event.how == platform::kSupervisorHow ||
                   event.how == platform::kSystemdRestartHow;
        };
        for (const platform::LoginEvent& event : events)
            if (event.path == item.launch.path && keepingAlive(event))
                explanation.keptAlive.push_back(event);
        events.erase(std::remove_if(events.begin(), events.end(), keepingAlive), events.end());
    }
    if (const platform::LoginEvent* event = platform::lastLoginEvent(starts, item.launch.path))
        explanation.event = *event;
    const platform::LoginEvent* wait = platform::lastLoginWait(logins, item.launch.path);
    if (wait != nullptr && explanation.event && explanation.event->kind != wait->kind)
        explanation.waited = wait->reason;
    explanation.lastLogin = logins.empty()      ? LastLogin::notRecorded
                            : explanation.event ? LastLogin::seen
                                                : LastLogin::notSeen;
    if (item.fate == platform::ItemFate::starts && item.entry.hadEntry &&
        !item.entry.file.empty()) {
        explanation.askedDesktop = true;
        explanation.unit = platform::generatedUnitState(item.entry.file, &explanation.unitWhy);
    }
    return explanation;
}

// The target no list holds: its state, without a detail outside a sandbox,
// and what a login did with it.
Explanation explainUnlisted(const std::string& operand, const Target& target,
                            const platform::LoginItemAnswer& answer,
                            const std::vector<platform::RecordedLogin>& logins) {
    Explanation explanation;
    explanation.path = operand;
    explanation.state = answer.status.word;
    explanation.reason = answer.status.reason;
    if (answer.plan->user.sandboxed) {
        explanation.detail = answer.status.detail;
        explanation.lastLogin = LastLogin::sandboxed;
        return explanation;
    }
    if (const platform::LoginEvent* event =
            target.byName ? nullptr : platform::lastLoginEvent(logins, target.text)) {
        explanation.event = *event;
        explanation.lastLogin = LastLogin::seen;
    }
    return explanation;
}

} // namespace

int explainItems(const std::string& operand) {
    Target target;
    std::string why;
    if (!readTarget(operand, target, why)) {
        complain(why);
        return kExitPathUnusable;
    }
    const platform::LoginItemAnswer answer = platform::loginItemStatus(target.text, target.byName);
    const platform::LoginPlan& plan = *answer.plan;
    std::vector<platform::RecordedLogin> logins;
    if (!plan.user.sandboxed)
        logins = recordedLogins();
    bool any = false;
    for (const platform::ListPlan* list : {&plan.user, &plan.allUsers}) {
        if (!list->readable()) {
            complain(unreadable(*list));
            continue;
        }
        for (const platform::PlannedItem& item : list->items) {
            if (item.launch.path.empty() || item.listedBefore)
                continue;
            any = true;
            print(whyText(explainListed(item, *list, logins)));
        }
    }
    if (!any)
        print(whyText(explainUnlisted(operand, target, answer, logins)));
    return kExitDone;
}

} // namespace loginitems
