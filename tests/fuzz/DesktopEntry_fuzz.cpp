// libFuzzer harness for the reader and writer of login items' autostart
// entries (built by scripts/fuzz).
//
// Any bytes must be read or refused without a crash, a leak or undefined
// behaviour. Rendering the kit's entry over them must keep every key the kit
// does not own as it was, give the kit's keys their values, read back as the
// kit's entry through the starter, and render to the same bytes again.
// Switching the entry off and on keeps the other keys too; the value escapes
// and Exec quoting read back what they wrote.
#include "PlatformDesktopEntryTesting.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Keys = std::map<std::string, std::string>;
namespace entries = platform::loginitems;

void check(bool holds) {
    if (!holds)
        std::abort();
}

// The keys the kit does not own.
Keys usersKeys(const Keys& keys) {
    Keys out;
    for (const auto& key : keys)
        if (!entries::kitOwnsKey(key.first))
            out.insert(key);
    return out;
}

void checkRender(const std::string& bytes, const entries::EntryContent& content) {
    Keys before, after;
    bool parsed = entries::parseEntry(bytes, before);
    std::string rendered = entries::renderEntry(content, bytes);
    if (!parsed)
        check(rendered == entries::renderEntry(content));
    check(entries::parseEntry(rendered, after));
    check(usersKeys(after) == usersKeys(before));
    check(after[entries::kPathKey] == content.path);
    check(after[entries::kListKey] == content.list);
    check(after[entries::kIdKey] == entries::itemId(content.path));
    check(after.count("TryExec") == (entries::starterFitsTryExec(content.starter) ? 1u : 0u));
    std::vector<std::string> exec;
    check(entries::splitExec(after["Exec"], exec));
    check(exec == std::vector<std::string>(
                      {content.starter, entries::kItemOption, entries::itemId(content.path)}));
    check(entries::entryStyle(after) == entries::EntryStyle::starter);
    check(entries::renderEntry(content, rendered) == rendered);

    // Off and on again, as the desktop's settings would.
    std::string off = entries::withEntryKey(rendered, entries::kHiddenKey, std::string("true"));
    Keys offKeys;
    check(entries::parseEntry(off, offKeys) && entries::switchesOf(offKeys).hidden);
    std::string on = entries::withEntryKey(off, entries::kHiddenKey, std::nullopt);
    Keys onKeys;
    check(entries::parseEntry(on, onKeys) && onKeys.count(entries::kHiddenKey) == 0);
    after.erase(entries::kHiddenKey);
    check(onKeys == after);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Keys keys;
    bool parsed = entries::parseEntry(bytes, keys);
    entries::switchesOf(keys);
    entries::entryStyle(keys);
    entries::meaningfulLines(bytes);

    // The kit's entry over these bytes, for the path they name (or one of
    // their lines), by a starter that fits TryExec and by one that does not.
    std::string path =
        keys.count(entries::kPathKey) ? keys[entries::kPathKey] : bytes.substr(0, bytes.find('\n'));
    if (path.find('\0') != std::string::npos)
        path = "/opt/x/App";
    checkRender(bytes, {path, "user", "/usr/libexec/loginwindow-start"});
    checkRender(bytes, {path, "all users", "/opt/kit 1/libexec/loginwindow-start "});
    entries::entryFileName(path);
    entries::legacyEntryFileName(path);
    entries::starterRefusal(path);

    // What is written reads back.
    check(entries::unescapeValue(entries::escapeValue(path)) == path);
    std::vector<std::string> arguments;
    check(entries::splitExec(entries::quoteExecArgument(path), arguments));
    check(arguments == std::vector<std::string>{path});
    if (parsed && keys.count("Exec"))
        entries::splitExec(keys["Exec"], arguments);
    return 0;
}
