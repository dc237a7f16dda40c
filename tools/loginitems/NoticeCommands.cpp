// audit --new and notices: what the last login's notice told of, and
// whether notices are told. The platform layer keeps both; these commands
// show its answers.
#include "Commands.h"

#include "AuditRenderer.h"
#include "Exit.h"
#include "LoginItemPaths.h"
#include "PlatformLoginNotice.h"

namespace loginitems {

namespace {

// Who decided `setting`, in words.
std::string decider(const platform::NoticeSetting& setting) {
    switch (setting.decider) {
    case platform::NoticeSetting::user:
        return "your setting, " + lumora::printablePath(setting.file);
    case platform::NoticeSetting::allUsers:
        return "the all-users setting, " + lumora::printablePath(setting.file);
    case platform::NoticeSetting::byDefault:
        break;
    }
    return "the default";
}

} // namespace

int auditNew(bool json) {
    platform::NoticeRecord record;
    std::string why;
    if (!platform::readNoticeRecord(record, &why)) {
        complain("cannot read what the last login saw: " + lumora::printablePath(why));
        return kExitListFailed;
    }
    print(json ? freshJson(record.fresh) : freshText(record.fresh));
    return kExitDone;
}

int noticesSetting(const std::string& operand) {
    if (!operand.empty()) {
        std::string why;
        if (!platform::setUserNotices(operand == "on", &why)) {
            complain("cannot keep the notices setting: " + lumora::printablePath(why));
            return kExitListFailed;
        }
    }
    const platform::NoticeSetting setting = platform::noticeSetting();
    if (!setting.ignored.empty())
        complain("ignored the all-users setting " + lumora::printablePath(setting.ignored));
    print(std::string(setting.on ? "on" : "off") + " (" + decider(setting) + ")\n");
    return kExitDone;
}

} // namespace loginitems
