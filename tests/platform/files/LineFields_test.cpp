// The one escaping of a field of a line: every text comes back as it went
// in, and no escaped field holds a character that ends a field or a line.
#include "PlatformFilesTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::files::escapeField;
using platform::files::unescapeField;

// Each row's text is escaped and then unescaped again, so a single row checks both directions.
TEST(LineFields, EveryTextComesBackWholeAndStaysOnOneField) {
    struct Row {
        // The text is a std::string rather than a C string so the NUL row keeps all 8 bytes: 3 for
        // "nul", 1 for the NUL and 4 for "byte".
        std::string text;
        const char* why;
    } rows[] = {
        {"", "an empty field"},
        {"/items/plain", "nothing to escape"},
        {"tab\there", "a tab would split the field"},
        {"line\nfeed", "a line feed would end the line"},
        {"carriage\rreturn", "a carriage return would end a line for some readers"},
        {"back\\slash", "the escape character itself"},
        {"\\n", "a backslash and an n are not a line feed"},
        {"ends with \\", "a trailing backslash"},
        {"\\\\\t\n\r", "escapes next to each other"},
        {std::string("nul\0byte", 8), "a NUL byte is kept"},
        {"\xc3\xa9\xff", "bytes above ASCII are kept as they are"},
    };
    for (const Row& row : rows) {
        // The row's reason is attached to any failure reported inside this pass of the loop.
        SCOPED_TRACE(row.why);
        const std::string escaped = escapeField(row.text);
        // The escaped text may hold no tab, line feed or carriage return, so a reader that splits
        // on these cannot cut the field; a failure prints the escaped text.
        EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos) << escaped;
        // Unescaping must give back every byte, including the NUL and the bytes above ASCII.
        EXPECT_EQ(unescapeField(escaped), row.text);
    }
}

// unescapeField has no error result; these rows fix what it gives for input that escapeField would
// never produce.
TEST(LineFields, ATornOrForeignFieldIsReadNotRefused) {
    struct Row {
        const char* field;
        const char* text;
        const char* why;
    } rows[] = {
        {"torn\\", "torn\\", "a field cut after its backslash keeps it"},
        {"\\q", "q", "an unknown escape stands for its character"},
        {"raw\ttab", "raw\ttab", "a field written unescaped by an older writer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each field is passed as a C string, so these rows cannot hold a NUL.
        EXPECT_EQ(unescapeField(row.field), row.text);
    }
}

} // namespace
