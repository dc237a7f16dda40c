// The notice of one login (PlatformLoginNotice.h): audit, compare with the
// record, record, then tell.
#include "PlatformLoginNotice.h"

#include "../kernel/Kernel.h"

#include <fcntl.h>

namespace platform {

namespace {

const char kSummary[] = "New at login";

// What `before` and `now` differ by that is worth a notice.
std::vector<NoticedThing> freshThings(const NoticeRecord& before,
                                      const std::vector<NoticedThing>& now) {
    std::vector<NoticedThing> fresh;
    for (const NoticedThing& thing : compareStarts(before.seen, now).added)
        if (worthANotice(thing))
            fresh.push_back(thing);
    return fresh;
}

} // namespace

LoginNoticeOutcome noticeNewAtLogin(const AuditRoots& roots,
                                    const std::function<void(const std::string&)>& say) {
    LoginNoticeOutcome outcome;
    NoticeRecord before, now;
    std::string why;
    if (!readNoticeRecord(before, &why)) {
        outcome.problem = why;
        say("no record of what the last login started (" + noticeText(why) +
            "): this login's is kept afresh");
    }
    kernel::Result<long long> clock = kernel::wallClockSeconds();
    now.exists = true;
    now.time = clock.ok() ? clock.value : 0;
    now.seen = startingThings(auditNextLogin(roots));
    if (before.exists)
        now.fresh = freshThings(before, now.seen);
    outcome.fresh = now.fresh;
    if (!writeNoticeRecord(now, &why)) {
        outcome.problem = why;
        say("cannot keep what starts at login in " + noticeText(noticeRecordFile()) + " (" +
            noticeText(why) + ")");
    }
    if (!before.exists) {
        outcome.state = LoginNoticeOutcome::baseline;
        return outcome;
    }
    if (now.fresh.empty()) {
        outcome.state = LoginNoticeOutcome::nothingNew;
        return outcome;
    }
    if (!noticeSetting().on) {
        outcome.state = LoginNoticeOutcome::off;
        return outcome;
    }
    const NoticeDelivery delivery =
        sendDesktopNotice(kSummary, freshThingsText(now.fresh, "\n"), &why);
    if (delivery == NoticeDelivery::desktop) {
        outcome.state = LoginNoticeOutcome::shown;
        return outcome;
    }
    if (delivery == NoticeDelivery::refused)
        outcome.problem = why;
    outcome.state = LoginNoticeOutcome::line;
    say("new at login: " + freshThingsText(now.fresh, "; "));
    return outcome;
}

LoginNotice::LoginNotice(bool wanted) : wanted_(wanted) {
    if (!wanted)
        return;
    kernel::Result<int> copy = kernel::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (copy.ok())
        standardError_ = copy.value;
}

LoginNotice::~LoginNotice() {
    if (standardError_ >= 0)
        kernel::close(standardError_);
}

void LoginNotice::give(const std::function<std::string(const std::string&)>& line) {
    if (!wanted_)
        return;
    wanted_ = false;
    // Given from a process of its own, so that neither the audit nor a slow
    // notification server holds up the watch of early exits; here only when
    // no process can be made.
    kernel::Result<pid_t> pid = kernel::fork();
    if (!pid.ok() || pid.value == 0) {
        if (pid.ok())
            kernel::setProcessName("lumora-notice");
        // A line that cannot be written is lost: the record is kept all the same.
        noticeNewAtLogin(auditRootsOfThisSession(), [&](const std::string& text) {
            if (standardError_ >= 0)
                kernel::writeAll(standardError_, line(text));
        });
        if (pid.ok())
            kernel::exitNow(0);
    }
    if (standardError_ >= 0)
        kernel::close(standardError_);
    standardError_ = -1;
}

} // namespace platform
