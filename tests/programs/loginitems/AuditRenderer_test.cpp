// audit's two renderings and the rule that makes its status, on plain
// values: whatever bytes a file held, a text line stays one line and the
// JSON stays valid.
#include "AuditRenderer.h"

#include <gtest/gtest.h>

namespace {

using platform::AuditedThing;
using platform::AuditSource;
using platform::AuditTrigger;
using platform::AuditWriter;

// startsUnclaimed counts a thing when it starts, or when a runner may start it, and its writer is
// unknown. Each known writer (package, portal, snap or kit) keeps a starting thing from counting.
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
        // A default AuditedThing for each row, so only the three fields set below decide the
        // result.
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
    // The only newline is the last byte, so the line feeds inside the name and the command were
    // escaped rather than written out.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    // rfind at position 0 is a prefix test. A thing that does not start shows not: followed by its
    // whyNot as the verdict column.
    EXPECT_EQ(text.rfind("systemd\tnot: masked by /dev/null\t", 0), 0u) << text;
    EXPECT_EQ(loginitems::auditJson({thing}),
              "[\n{\"source\": \"systemd\", \"name\": \"two\\u000Alines\\u0009\\\"q\\\".service\", "
              "\"file\": \"/etc/systemd/user/x\", \"via\": null, "
              "\"command\": [\"/bin/sh\", \"-c\", \"a\\u000Ab\"], \"trigger\": null, "
              "\"only_show_in\": [], "
              "\"not_show_in\": [], \"starts\": false, \"why_not\": \"masked by /dev/null\", "
              "\"writer\": \"package\", \"writer_detail\": \"pkg\", \"package\": \"pkg\", "
              "\"owner\": 0, \"modified\": \"1970-01-01T00:00:00Z\", \"problems\": [\"link\"]}\n"
              "]\n");
    // No things gives an empty array on a single line, not bracket lines around nothing.
    EXPECT_EQ(loginitems::auditJson({}), "[]\n");
}

// A unit that starts its service on a timer, a connection or a path change
// says so in both renderings; one that starts by itself says nothing more.
TEST(LoginItemsAuditRenderer, HowATriggeredUnitStartsIsSaid) {
    // Rows pair the text verdict with the JSON trigger value. A timer row that does not start
    // still names its trigger in JSON, but shows the not: reason in the text.
    const struct {
        AuditTrigger trigger;
        bool starts;
        const char* verdict;
        const char* json;
        const char* reason;
    } rows[] = {
        {AuditTrigger::timer, true, "starts on a timer", "\"trigger\": \"timer\"", "a timer"},
        {AuditTrigger::socket, true, "starts on a connection", "\"trigger\": \"socket\"",
         "a socket"},
        {AuditTrigger::path, true, "starts on a path change", "\"trigger\": \"path\"",
         "a path unit"},
        {AuditTrigger::none, true, "starts", "\"trigger\": null", "a service"},
        {AuditTrigger::timer, false, "not: masked", "\"trigger\": \"timer\"",
         "a timer that starts nothing keeps its reason"},
    };
    for (const auto& row : rows) {
        AuditedThing thing;
        thing.source = AuditSource::systemd;
        thing.name = "u";
        thing.trigger = row.trigger;
        thing.starts = row.starts;
        // whyNot is set on every row, but only the row that does not start shows it, as not:
        // masked.
        thing.whyNot = "masked";
        thing.command = {"/bin/true"};
        EXPECT_EQ(loginitems::auditText({thing}).rfind(
                      std::string("systemd\t") + row.verdict + "\tu\t", 0),
                  0u)
            << row.reason << ": " << loginitems::auditText({thing});
        EXPECT_NE(loginitems::auditJson({thing}).find(row.json), std::string::npos) << row.reason;
    }
}

} // namespace
