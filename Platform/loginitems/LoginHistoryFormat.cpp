// The line format of the history of the last logins (LoginHistoryFormat.h).
#include "LoginHistoryFormat.h"

#include "../files/LineFields.h"

#include <algorithm>
#include <cstdlib>

namespace platform {
namespace history {

namespace {

using files::escapeField;
using files::unescapeField;

// The words written as a line's first field; kindOf reads them back, so a word changed here leaves
// lines already written unparsed.
const char* kindWord(LoginEvent::Kind kind) {
    switch (kind) {
    case LoginEvent::started:
        return "started";
    case LoginEvent::failed:
        return "failed";
    case LoginEvent::exited:
        return "exited";
    case LoginEvent::skipped:
        return "skipped";
    case LoginEvent::waited:
        return "waited";
    }
    // Reached only for a value outside the five kinds, which is then written as a skip.
    return "skipped";
}

// Inverse of kindWord, found by trying each kind in turn; any other word gives false, and
// parseLine then drops the line.
bool kindOf(const std::string& word, LoginEvent::Kind& kind) {
    for (LoginEvent::Kind each : {LoginEvent::started, LoginEvent::failed, LoginEvent::exited,
                                  LoginEvent::skipped, LoginEvent::waited})
        if (word == kindWord(each)) {
            kind = each;
            return true;
        }
    return false;
}

// Splits at every tab and keeps empty fields, so "a\t\tb" gives three fields, a line with no tab
// gives one, and a trailing tab adds an empty last field.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Parses one line; false for one that is not an event.
bool parseLine(const std::string& line, LoginEvent& event) {
    std::vector<std::string> fields = fieldsOf(line);
    // Exactly eight fields, as lineOf writes them; a line torn part of the way through has fewer.
    if (fields.size() != 8 || !kindOf(fields[0], event.kind))
        return false;
    char* end = nullptr;
    event.login = unescapeField(fields[1]);
    // The numbers are read in base 10; a field with no leading digits yields 0.
    event.time = std::strtoll(fields[2].c_str(), &end, 10);
    event.pid = static_cast<pid_t>(std::strtol(fields[3].c_str(), &end, 10));
    event.status = static_cast<int>(std::strtol(fields[4].c_str(), &end, 10));
    event.how = unescapeField(fields[5]);
    event.path = unescapeField(fields[6]);
    event.reason = unescapeField(fields[7]);
    // An event with an empty login is refused, since parseHistory groups events by that field.
    return !event.login.empty();
}

} // namespace

// The text fields are escaped so that none of them can hold the tab or line feed that end fields
// and lines.
std::string lineOf(const LoginEvent& event) {
    return std::string(kindWord(event.kind)) + "\t" + escapeField(event.login) + "\t" +
           std::to_string(event.time) + "\t" + std::to_string(static_cast<long>(event.pid)) + "\t" +
           std::to_string(event.status) + "\t" + escapeField(event.how) + "\t" +
           escapeField(event.path) + "\t" + escapeField(event.reason) + "\n";
}

std::vector<RecordedLogin> parseHistory(const std::string& bytes) {
    std::vector<RecordedLogin> logins;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            break; // a line not yet ended is not read
        LoginEvent event;
        if (parseLine(bytes.substr(start, end - start), event)) {
            // An event joins the earlier login with the same name wherever it stands, so logins
            // stay in the order of their first events.
            auto same = std::find_if(logins.begin(), logins.end(), [&](const RecordedLogin& l) {
                return l.login == event.login;
            });
            if (same == logins.end()) {
                // A login's time is the time of its first parsed event.
                logins.push_back(RecordedLogin{event.login, event.time, {}});
                same = logins.end() - 1;
            }
            same->events.push_back(event);
        }
        start = end + 1;
    }
    return logins;
}

std::set<std::string> loginFieldsOf(const std::string& bytes) {
    std::set<std::string> known;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        size_t first = bytes.find('\t', start);
        if (end == std::string::npos)
            break;
        // A line with no tab before its end, where first is npos or lies past end, has no login
        // field and is not counted.
        if (first < end) {
            size_t second = bytes.find('\t', first + 1);
            if (second < end)
                known.insert(bytes.substr(first + 1, second - first - 1));
        }
        start = end + 1;
    }
    return known;
}

} // namespace history
} // namespace platform
