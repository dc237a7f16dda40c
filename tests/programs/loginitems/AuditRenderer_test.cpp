// audit's two renderings and the rule that makes its status, on plain
// values: whatever bytes a file held, a text line stays one line and the
// JSON stays valid.
#include "AuditRenderer.h"

#include <gtest/gtest.h>

namespace {

using platform::AuditedThing;
using platform::AuditSource;
using platform::AuditWriter;

TEST(LoginItemsAuditRenderer, OnlyAStartWithoutAKnownWriterCounts) {
    const struct {
        bool starts, runnerMayStart;
        AuditWriter writer;
        bool counts;
        const char* reason;
    } rows[] = {
        {true, false, AuditWriter::unknown, true, "starts, no one known wrote it"},
        {false, true, AuditWriter::unknown, true, "not read, but a runner may start it"},
        {false, false, AuditWriter::unknown, false, "starts nothing"},
        {true, false, AuditWriter::package, false, "a package's"},
        {true, false, AuditWriter::portal, false, "the portal's"},
        {true, false, AuditWriter::snap, false, "a snap's"},
        {true, false, AuditWriter::kit, false, "the kit's"},
    };
    for (const auto& row : rows) {
        AuditedThing thing;
        thing.starts = row.starts;
        thing.runnerMayStart = row.runnerMayStart;
        thing.writer = row.writer;
        EXPECT_EQ(loginitems::startsUnclaimed(thing), row.counts) << row.reason;
    }
}

TEST(LoginItemsAuditRenderer, HostileNamesStayOneLineAndValidJson) {
    AuditedThing thing;
    thing.source = AuditSource::systemd;
    thing.name = "two\nlines\t\"q\".service";
    thing.file = "/etc/systemd/user/x";
    thing.command = {"/bin/sh", "-c", "a\nb"};
    thing.whyNot = "masked by /dev/null";
    thing.writer = AuditWriter::package;
    thing.writerName = "pkg";
    thing.examined = true;
    thing.owner = 0;
    thing.modified = 0;
    thing.problems = {"link"};
    const std::string text = loginitems::auditText({thing});
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_EQ(text.rfind("systemd\tnot: masked by /dev/null\t", 0), 0u) << text;
    EXPECT_EQ(loginitems::auditJson({thing}),
              "[\n{\"source\": \"systemd\", \"name\": \"two\\u000Alines\\u0009\\\"q\\\".service\", "
              "\"file\": \"/etc/systemd/user/x\", \"via\": null, "
              "\"command\": [\"/bin/sh\", \"-c\", \"a\\u000Ab\"], \"only_show_in\": [], "
              "\"not_show_in\": [], \"starts\": false, \"why_not\": \"masked by /dev/null\", "
              "\"writer\": \"package\", \"writer_detail\": \"pkg\", \"package\": \"pkg\", "
              "\"owner\": 0, \"modified\": \"1970-01-01T00:00:00Z\", \"problems\": [\"link\"]}\n"
              "]\n");
    EXPECT_EQ(loginitems::auditJson({}), "[]\n");
}

} // namespace
