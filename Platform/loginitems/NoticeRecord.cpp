// The record of what the last login saw and what was new at it
// (PlatformLoginNotice.h). One line per thing, its fields escaped
// (LineFields.h) and separated by tabs, after a first line that names the
// record and when it was written:
//   lumora-next-login 1<TAB>TIME
//   seen|fresh<TAB>SOURCE<TAB>WRITER<TAB>NAME<TAB>FILE<TAB>WRITER-NAME[<TAB>ARGUMENT]...
#include "PlatformLoginNotice.h"

#include "../files/FileLock.h"
#include "../files/FileSystem.h"
#include "../files/LineFields.h"
#include "../kernel/Kernel.h"
#include "StateFolder.h"

#include <cstdlib>

namespace platform {

namespace {

const char kRecordName[] = "next-login";
const char kHeader[] = "lumora-next-login 1";

// The stored words of sources and writers: part of the file, never shown.
const std::vector<std::pair<AuditSource, std::string>> kSources = {
    {AuditSource::list, "list"},
    {AuditSource::autostart, "autostart"},
    {AuditSource::portal, "portal"},
    {AuditSource::snap, "snap"},
    {AuditSource::systemd, "systemd"}};
const std::vector<std::pair<AuditWriter, std::string>> kWriters = {
    {AuditWriter::kit, "kit"},
    {AuditWriter::portal, "portal"},
    {AuditWriter::snap, "snap"},
    {AuditWriter::package, "package"},
    {AuditWriter::unknown, "unknown"}};

template <typename Value>
std::string wordOf(const std::vector<std::pair<Value, std::string>>& words, Value value) {
    for (const auto& word : words)
        if (word.first == value)
            return word.second;
    return "";
}

template <typename Value>
bool valueOf(const std::vector<std::pair<Value, std::string>>& words, const std::string& word,
             Value& value) {
    for (const auto& known : words)
        if (known.second == word) {
            value = known.first;
            return true;
        }
    return false;
}

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::string lineOf(const char* kind, const NoticedThing& thing) {
    std::string line = std::string(kind) + "\t" + wordOf(kSources, thing.source) + "\t" +
                       wordOf(kWriters, thing.writer) + "\t" + files::escapeField(thing.name) +
                       "\t" + files::escapeField(thing.file) + "\t" +
                       files::escapeField(thing.writerName);
    for (const std::string& argument : thing.command)
        line += "\t" + files::escapeField(argument);
    return line + "\n";
}

// One thing's line into `record`; a line that is not one is skipped.
void readLine(const std::string& line, NoticeRecord& record) {
    std::vector<std::string> fields = tabFields(line);
    if (fields.size() < 6)
        return;
    NoticedThing thing;
    if (!valueOf(kSources, fields[1], thing.source) || !valueOf(kWriters, fields[2], thing.writer))
        return;
    thing.name = files::unescapeField(fields[3]);
    thing.file = files::unescapeField(fields[4]);
    thing.writerName = files::unescapeField(fields[5]);
    for (std::size_t i = 6; i < fields.size(); ++i)
        thing.command.push_back(files::unescapeField(fields[i]));
    if (fields[0] == "seen")
        record.seen.push_back(thing);
    else if (fields[0] == "fresh")
        record.fresh.push_back(thing);
}

// Reads the record's text; one whose first line is not the header is no
// record. A last line without its line feed is left out.
void parseRecord(const std::string& bytes, NoticeRecord& record) {
    std::size_t end = bytes.find('\n');
    if (end == std::string::npos)
        return;
    std::vector<std::string> header = tabFields(bytes.substr(0, end));
    if (header.size() != 2 || header[0] != kHeader)
        return;
    record.exists = true;
    record.time = std::strtoll(header[1].c_str(), nullptr, 10);
    for (std::size_t start = end + 1; start < bytes.size();) {
        end = bytes.find('\n', start);
        if (end == std::string::npos)
            break;
        readLine(bytes.substr(start, end - start), record);
        start = end + 1;
    }
}

} // namespace

std::string noticeRecordFile() {
    return stateFile(kRecordName);
}

bool readNoticeRecord(NoticeRecord& record, std::string* why) {
    record = NoticeRecord();
    const std::string file = noticeRecordFile();
    if (file.empty())
        return true;
    // A record another user could have written might hide what it planted.
    if (!stateFolderTrusted(why))
        return false;
    std::string bytes;
    files::FileIdentity identity;
    kernel::Error read = files::readFile(file, kNoticeRecordLimitBytes, bytes, identity);
    if (kernel::isMissing(read))
        return true;
    if (read) {
        if (why)
            *why = file + ": " + files::describeError(read.number);
        return false;
    }
    parseRecord(bytes, record);
    return true;
}

bool writeNoticeRecord(const NoticeRecord& record, std::string* why) {
    if (!usableStateFolder(why))
        return false;
    const std::string file = noticeRecordFile();
    std::string text = std::string(kHeader) + "\t" + std::to_string(record.time) + "\n";
    for (const NoticedThing& thing : record.seen)
        text += lineOf("seen", thing);
    for (const NoticedThing& thing : record.fresh)
        text += lineOf("fresh", thing);
    if (text.size() > kNoticeRecordLimitBytes) {
        if (why)
            *why = "what starts at login does not fit the record's " +
                   std::to_string(kNoticeRecordLimitBytes) + " bytes";
        return false;
    }
    files::FileLock lock;
    if (kernel::Error e = lock.lockExclusive(file + ".lock", 0600, kNoticeLockMilliseconds)) {
        if (why)
            *why = lockFailure(e);
        return false;
    }
    files::FileIdentity identity;
    kernel::Error replaced = files::replaceFile(file, text, 0600, identity, false);
    if (replaced && why)
        *why = files::describeError(replaced.number);
    return !replaced;
}

} // namespace platform
