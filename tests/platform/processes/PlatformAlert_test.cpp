// The real StandardAlert, run against fake alert programs on a temporary PATH:
// each fake records the arguments it was given and exits with a chosen
// status (and output and error output), so that the argument vectors and the
// mapping of the pressed button back to an item number can be checked
// without a display. The display is a listening socket that stands in for an
// X server (TCP, DISPLAY=127.0.0.1:N) or a Wayland compositor.
#include "PlatformAlert.h"
#include "aDialogBox.h"
#include "aException.h"

#include "ScopedVariable.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The arguments a fake alert program received, in order.
typedef std::vector<std::string> Args;

class StandardAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so `pattern` then names the directory it created.
        char pattern[] = "/tmp/lumora-alert-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        record = dir + "/record";
        // PATH is set before bin exists. Nothing is run until a test installs a fake there.
        setenv("PATH", (dir + "/bin").c_str(), 1);
        ASSERT_EQ(mkdir((dir + "/bin").c_str(), 0700), 0);
        xServer = listenOnX(xDisplay);
        ASSERT_GE(xServer, 0) << "no free TCP port for a stand-in X server";
        setenv("DISPLAY", xDisplay.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("FAKE_ALERT_RECORD", record.c_str(), 1);
        // A default answer, so a fake that runs before a test sets one exits 0 with no output.
        answer(0);
    }
    void TearDown() override {
        close(xServer);
        if (waylandServer >= 0)
            close(waylandServer);
        // Removing the directory also removes the Wayland socket file and any record left behind.
        std::filesystem::remove_all(dir);
    }

    // A socket listening on 127.0.0.1 at 6000 + N, as an X server for
    // display N does; `display` gets "127.0.0.1:N". Connections wait in the
    // backlog (room for every check a test makes), which is all the display
    // check asks for.
    static int listenOnX(std::string& display) {
        for (int number = 150; number < 1000; number++) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            struct sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd, SOMAXCONN) == 0) {
                display = "127.0.0.1:" + std::to_string(number) + ".0";
                return fd;
            }
            close(fd);
        }
        return -1;
    }

    // A Wayland compositor's socket at `path`.
    void listenOnWayland(const std::string& path) {
        waylandServer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and copy writes at most one byte less than sun_path, so the
        // path always ends with a NUL. Longer paths are cut.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // An ASSERT here returns only from this helper, so the calling test goes on after a
        // failure.
        ASSERT_EQ(bind(waylandServer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(waylandServer, SOMAXCONN), 0);
    }

    // A fake alert program called `name`: records its arguments, NUL after
    // each (and the zenity exit-status variables it was given), prints
    // FAKE_ALERT_OUTPUT and FAKE_ALERT_ERRORS (if set) and exits with
    // FAKE_ALERT_STATUS.
    void install(const std::string& name, mode_t mode = 0755) {
        // Each argument is followed by a NUL, so arguments holding newlines, spaces or quotes can
        // be split back exactly.
        std::string path = dir + "/bin/" + name;
        std::ofstream script(path);
        // The four ZENITY_* values go on one line with single spaces; unset ones are empty. A test
        // reads them from record + ".env".
        script << "#!/bin/sh\n"
                  "printf '%s\\0' \"$@\" > \"$FAKE_ALERT_RECORD\"\n"
                  "printf '%s' \"$ZENITY_OK $ZENITY_CANCEL $ZENITY_ESC $ZENITY_ERROR\" "
                  "> \"$FAKE_ALERT_RECORD.env\"\n"
                  "[ -n \"$FAKE_ALERT_OUTPUT\" ] && printf '%s\\n' \"$FAKE_ALERT_OUTPUT\"\n"
                  "[ -n \"$FAKE_ALERT_ERRORS\" ] && printf '%s\\n' \"$FAKE_ALERT_ERRORS\" >&2\n"
                  "exit \"$FAKE_ALERT_STATUS\"\n";
        script.close();
        // mode lets a test install a fake that cannot be executed (0644), to check that it is
        // passed over.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }

    // Sets how the next fake run ends. An empty output or errors string prints nothing, because
    // the script writes only non-empty values.
    void answer(int status, const char* output = "", const char* errors = "") {
        setenv("FAKE_ALERT_STATUS", std::to_string(status).c_str(), 1);
        setenv("FAKE_ALERT_OUTPUT", output, 1);
        setenv("FAKE_ALERT_ERRORS", errors, 1);
    }

    // The arguments the fake received (after argv[0]), or nullopt if it never ran.
    std::optional<Args> received() {
        // No record file means no fake ran since the last call.
        std::ifstream in(record, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream all;
        all << in.rdbuf();
        Args args;
        std::string text = all.str();
        std::size_t start = 0, end;
        // Every argument ends with a NUL, so nothing follows the last one. For example, "a\0b\0"
        // gives {"a", "b"}, and a run with no arguments gives an empty list.
        while ((end = text.find('\0', start)) != std::string::npos) {
            args.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // The record is removed once read, so the next call sees only a later run.
        unlink(record.c_str());
        return args;
    }

    std::string dir;
    std::string record;
    std::string xDisplay;
    int xServer = -1, waylandServer = -1;
    // One for each environment variable the tests set or unset.
    ScopedVariable savedPath{"PATH"}, savedDisplay{"DISPLAY"}, savedWayland{"WAYLAND_DISPLAY"},
        savedRuntime{"XDG_RUNTIME_DIR"}, savedRecord{"FAKE_ALERT_RECORD"},
        savedStatus{"FAKE_ALERT_STATUS"}, savedOutput{"FAKE_ALERT_OUTPUT"},
        savedErrors{"FAKE_ALERT_ERRORS"};
};

// Pascal strings for the calls.
struct Pascal {
    // A length byte followed by the characters. The length is a single byte, so only strings of up
    // to 255 bytes keep their length.
    explicit Pascal(const std::string& s) : bytes(s.size() + 1) {
        bytes[0] = static_cast<unsigned char>(s.size());
        for (std::size_t i = 0; i < s.size(); i++)
            bytes[i + 1] = static_cast<unsigned char>(s[i]);
    }
    ConstStr255Param get() const { return bytes.data(); }
    std::vector<unsigned char> bytes;
};

// The whole of a small file.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The window title each alert type is expected to get from the alert programs.
const char* titleOf(AlertType type) {
    return type == kAlertStopAlert      ? "Error"
           : type == kAlertCautionAlert ? "Warning"
           : type == kAlertNoteAlert    ? "Information"
                                        : "Alert";
}

// These live for the whole program, because the records built below keep pointers into their
// bytes.
const Pascal continueTitle("Continue"), stopTitle("Stop"), reportTitle("Report Bug");

// The settings of the library's exception report.
AlertStdAlertParamRec reportParams() {
    // Three custom texts, with the first as default and the second as cancel. The item numbers are
    // 1 Continue, 2 Stop, 3 Report Bug.
    AlertStdAlertParamRec p = {};
    p.defaultText = continueTitle.get();
    p.cancelText = stopTitle.get();
    p.otherText = reportTitle.get();
    p.defaultButton = 1;
    p.cancelButton = 2;
    return p;
}

AlertStdAlertParamRec okOnly() {
    // One button with the standard OK text and no cancel button.
    AlertStdAlertParamRec p = {};
    p.movable = true;
    p.defaultText = kAlertDefaultOKText;
    p.defaultButton = 1;
    return p;
}

const Pascal message("Exception Thrown");
const Pascal detail("Description: a\rFile: b.cpp\rLine: 3");

TEST_F(StandardAlertTest, WithoutAReachableDisplayNothingRunsAndAnErrorComesBack) {
    install("xmessage");
    AlertStdAlertParamRec p = okOnly();
    // A display that is named but does not answer, as a remote display that
    // has gone: nothing may run, whatever the program would have returned.
    int closedPort = listenOnX(xDisplay);
    close(closedPort);
    const struct {
        const char* display;
        const char* why;
    } unreachable[] = {
        {nullptr, "DISPLAY unset"},
        {"", "an empty DISPLAY names no display"},
        {":64999", "no local X server with that number"},
        {"unix:64999.0", "the same, with the protocol"},
        {xDisplay.c_str(), "a TCP display that refuses connections"},
        {"no-such-host.invalid:0", "a host name that cannot be resolved"},
        {"127.0.0.1", "no display number"},
        {"127.0.0.1:x", "a display number that is no number"},
    };
    for (const auto& c : unreachable) {
        SCOPED_TRACE(c.why);
        // The same stop alert under each unreachable DISPLAY. Status 101 would have meant success
        // had anything run, and item must stay 99.
        if (c.display == nullptr)
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", c.display, 1);
        answer(101);
        SInt16 item = 99;
        EXPECT_EQ(StandardAlert(kAlertStopAlert, message.get(), nullptr, &p, &item),
                  kAlertNoDisplayErr);
        EXPECT_EQ(item, 99);
        EXPECT_FALSE(received()) << "no program may run without a display";
    }
}

TEST_F(StandardAlertTest, AWaylandDisplayServesZenityButNotXmessage) {
    unsetenv("DISPLAY");
    install("xmessage");
    AlertStdAlertParamRec p = okOnly();
    SInt16 item = 0;
    // An absolute WAYLAND_DISPLAY path where no socket exists yet.
    setenv("WAYLAND_DISPLAY", (dir + "/wayland-test").c_str(), 1);
    EXPECT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &p, &item), kAlertNoDisplayErr)
        << "no compositor listens there yet";
    // A compositor is reachable now, but the only fake is xmessage, which needs X, so there is
    // still no program to use.
    listenOnWayland(dir + "/wayland-test");
    EXPECT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &p, &item), kAlertNoProgramErr)
        << "xmessage needs X";
    EXPECT_FALSE(received());
    install("zenity");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // A relative name is looked for under XDG_RUNTIME_DIR, which is the same socket as before.
    setenv("WAYLAND_DISPLAY", "wayland-test", 1); // relative to XDG_RUNTIME_DIR
    EXPECT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &p, &item), noErr);
    EXPECT_TRUE(received());
}

TEST_F(StandardAlertTest, NoAlertProgramOrAFailingOneIsAnError) {
    AlertStdAlertParamRec p = okOnly();
    SInt16 item = 99;
    // Nothing is installed yet.
    EXPECT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &p, &item),
              kAlertNoProgramErr);
    install("zenity", 0644); // not executable: passed over
    EXPECT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &p, &item),
              kAlertNoProgramErr);
    EXPECT_FALSE(received());

    install("xmessage");
    // The fake fails the way xmessage does when the display cannot be opened. The program did run,
    // but the result is an error and item stays 99.
    answer(1, "", "Error: Can't open display: 127.0.0.1:150.0"); // the display went away
    EXPECT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &p, &item), kAlertProgramErr);
    EXPECT_TRUE(received());
    EXPECT_EQ(item, 99);
}

TEST_F(StandardAlertTest, TheFirstProgramInOrderOfPreferenceIsUsed) {
    install("xmessage");
    install("kdialog");
    AlertStdAlertParamRec p = okOnly();
    SInt16 item = 0;
    // With kdialog and xmessage both present, kdialog runs; its first argument is "--title". Once
    // zenity is installed, it runs instead, starting with "--info".
    ASSERT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &p, &item), noErr);
    std::optional<Args> args = received();
    ASSERT_TRUE(args);
    EXPECT_EQ(args->at(0), "--title") << "kdialog comes before xmessage";
    install("zenity");
    ASSERT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &p, &item), noErr);
    args = received();
    ASSERT_TRUE(args);
    EXPECT_EQ(args->at(0), "--info") << "zenity comes first";
}

TEST_F(StandardAlertTest, XmessageGetsEveryTextAsItsOwnArgument) {
    install("xmessage");
    struct Case {
        AlertType type;
        const Pascal* error;
        const Pascal* explanation;
        AlertStdAlertParamRec params;
        Args want;
        const char* why;
    };
    const Pascal dash("-display :0 -fn x");
    const Pascal shellish("$(touch /tmp/x); `id` 'q' \"d\" | >");
    // All three standard texts plus help, with the second button as default.
    AlertStdAlertParamRec full = okOnly();
    full.cancelText = kAlertDefaultCancelText;
    full.otherText = kAlertDefaultOtherText;
    full.helpButton = true;
    full.defaultButton = 2;
    const Pascal comma("Yes, please: now");
    // A custom OK title holding a comma and a colon.
    AlertStdAlertParamRec punctuated = okOnly();
    punctuated.defaultText = comma.get();
    const Pascal empty("");
    AlertStdAlertParamRec emptyTitle = okOnly();
    emptyTitle.defaultText = empty.get();
    // Three bytes with a NUL in the middle, which the Pascal length keeps.
    const Pascal withNul(std::string("a\0b", 3));
    const Pascal crlf("x\r\ny\rz");
    // In the expected xmessage vectors, buttons are listed right to left with exit status 100 plus
    // the item (Continue 101, Stop 102, Report Bug 103, help 104). -default names the default's
    // label. The error and the explanation are joined by a blank line, and CR, and CR LF, become
    // LF. A leading space keeps "-display…" from starting with '-'. Commas and colons in a label
    // become spaces, as in "Yes  please  now", and a NUL becomes a space.
    const Case cases[] = {
        {kAlertStopAlert,
         &message,
         &detail,
         reportParams(),
         {"-center", "-title", "Error", "-buttons", "Report Bug:103,Stop:102,Continue:101",
          "-default", "Continue", "Exception Thrown\n\nDescription: a\nFile: b.cpp\nLine: 3"},
         "the exception report: right to left first, second, third; CR becomes LF"},
        {kAlertPlainAlert,
         nullptr,
         nullptr,
         okOnly(),
         {"-center", "-title", "Alert", "-buttons", "OK:101", "-default", "OK", ""},
         "no texts, the standard OK button"},
        {kAlertNoteAlert,
         nullptr,
         &detail,
         full,
         {"-center", "-title", "Information", "-buttons",
          "Help:104,Don't Save:103,Cancel:102,OK:101", "-default", "Cancel",
          "Description: a\nFile: b.cpp\nLine: 3"},
         "standard titles of every button, help at the left, second as default"},
        {kAlertCautionAlert,
         &dash,
         nullptr,
         okOnly(),
         {"-center", "-title", "Warning", "-buttons", "OK:101", "-default", "OK",
          " -display :0 -fn x"},
         "a text that looks like toolkit options cannot be taken for them"},
        {kAlertNoteAlert,
         &shellish,
         nullptr,
         punctuated,
         {"-center", "-title", "Information", "-buttons", "Yes  please  now:101", "-default",
          "Yes  please  now", "$(touch /tmp/x); `id` 'q' \"d\" | >"},
         "shell characters arrive verbatim; list separators leave titles"},
        {kAlertNoteAlert,
         &withNul,
         &crlf,
         okOnly(),
         {"-center", "-title", "Information", "-buttons", "OK:101", "-default", "OK",
          "a b\n\nx\ny\nz"},
         "a NUL cannot cut the argument short; CR LF is one line end"},
        {kAlertNoteAlert,
         &message,
         nullptr,
         emptyTitle,
         {"-center", "-title", "Information", "-buttons", ":101", "-default", "",
          "Exception Thrown"},
         "an empty custom title is an empty button, never the standard one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // 101 is the first button, so every case succeeds and only the arguments are compared.
        answer(101);
        SInt16 item = 0;
        EXPECT_EQ(StandardAlert(c.type, c.error ? c.error->get() : nullptr,
                                c.explanation ? c.explanation->get() : nullptr, &c.params, &item),
                  noErr);
        EXPECT_EQ(received(), c.want);
    }
}

TEST_F(StandardAlertTest, ANullRecordAsksForOneStandardButton) {
    install("xmessage");
    answer(101);
    // A null record gives one OK button. A null item pointer is accepted.
    EXPECT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(received(), (Args{"-center", "-title", "Information", "-buttons", "OK:101",
                                "-default", "OK", "Exception Thrown"}));
}

TEST_F(StandardAlertTest, AnAlertWithoutButtonsCanStillBeDismissed) {
    install("xmessage");
    answer(0); // xmessage's own button
    // No button texts at all, so neither -buttons nor -default is passed.
    AlertStdAlertParamRec none = {};
    none.defaultButton = 1;
    SInt16 item = 0;
    EXPECT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &none, &item), noErr);
    EXPECT_EQ(received(), (Args{"-center", "-title", "Information", "Exception Thrown"}));
    EXPECT_EQ(item, 1) << "reported as the default button";
}

TEST_F(StandardAlertTest, XmessageExitStatusGivesTheItem) {
    install("xmessage");
    struct Case {
        int status;
        const char* errors;
        OSErr result; // noErr or any failure (-1 here)
        SInt16 item;
        const char* why;
    };
    // 101 to 104 map to items 1 to 4. Exit 1, whether silent or after a toolkit warning, and exit
    // 0 from xmessage's own button count as closing, which gives the cancel button (2). Exit 1
    // with a display error on standard error is a failure, as are 105 and 255. A failure leaves
    // item at 0.
    const Case cases[] = {
        {101, "", noErr, 1, "first button"},
        {102, "", noErr, 2, "second button"},
        {103, "", noErr, 3, "third button"},
        {104, "", noErr, 4, "help button"},
        {1, "", noErr, 2, "closed by the window manager: the cancel button"},
        {1, "Warning: Cannot convert string to type FontStruct", noErr, 2,
         "closed, after a toolkit warning"},
        {0, "", noErr, 2, "xmessage's own button: as closed"},
        {1, "Error: Can't open display: :0", -1, 0, "the display cannot be opened"},
        {1, "XIO:  fatal IO error 11 on X server \":0\"", -1, 0, "the display went away"},
        {105, "", -1, 0, "no such button"},
        {255, "", -1, 0, "unknown status"},
    };
    AlertStdAlertParamRec p = reportParams();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        answer(c.status, "", c.errors);
        SInt16 item = 0;
        OSErr result = StandardAlert(kAlertStopAlert, message.get(), nullptr, &p, &item);
        // Only success against failure is compared, because the failure code itself is not fixed
        // here.
        EXPECT_EQ(result == noErr, c.result == noErr) << result;
        EXPECT_EQ(item, c.item);
    }
    // Without a cancel button, closing gives the default button.
    AlertStdAlertParamRec ok = okOnly();
    // okOnly has no cancel button, so closing falls back to item 1, the default.
    answer(1);
    SInt16 item = 0;
    EXPECT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &ok, &item), noErr);
    EXPECT_EQ(item, 1);
}

TEST_F(StandardAlertTest, ZenityArgumentsAndButtons) {
    install("zenity");
    AlertStdAlertParamRec report = reportParams();
    report.helpButton = true;
    SInt16 item = 0;
    // Extra buttons turn the alert into --question with a cancel label. Report Bug and Help become
    // extra buttons, and the texts are joined as for xmessage.
    ASSERT_EQ(StandardAlert(kAlertStopAlert, message.get(), detail.get(), &report, &item), noErr);
    EXPECT_EQ(
        received(),
        (Args{"--question", "--cancel-label=Stop", "--icon-name=dialog-error", "--title=Error",
              "--no-markup", "--text=Exception Thrown\n\nDescription: a\nFile: b.cpp\nLine: 3",
              "--ok-label=Continue", "--extra-button=Report Bug", "--extra-button=Help"}));
    // ZENITY_OK 0, ZENITY_CANCEL 1, ZENITY_ESC 70 and ZENITY_ERROR 71, so Escape and errors no
    // longer share status 1 with the cancel button.
    EXPECT_EQ(contentsOf(record + ".env"), "0 1 70 71") << "each answer gets its own exit status";

    // Each kind shows its own icon, also on a question.
    const struct {
        AlertType type;
        const char* kind;
        const char* icon;
    } kinds[] = {
        {kAlertStopAlert, "--error", "--icon-name=dialog-error"},
        {kAlertCautionAlert, "--warning", "--icon-name=dialog-warning"},
        {kAlertNoteAlert, "--info", "--icon-name=dialog-information"},
    };
    AlertStdAlertParamRec ok = okOnly();
    // With okOnly, the kind is --error, --warning or --info and the icon comes second. With the
    // report, --question and --cancel-label come first, so the icon is at index 2.
    for (const auto& k : kinds) {
        ASSERT_EQ(StandardAlert(k.type, message.get(), nullptr, &ok, &item), noErr);
        EXPECT_EQ(received(), (Args{k.kind, k.icon, "--title=" + std::string(titleOf(k.type)),
                                    "--no-markup", "--text=Exception Thrown", "--ok-label=OK"}));
        ASSERT_EQ(StandardAlert(k.type, message.get(), nullptr, &report, &item), noErr);
        EXPECT_EQ(received()->at(2), k.icon);
    }
    ASSERT_EQ(StandardAlert(kAlertPlainAlert, message.get(), nullptr, &ok, &item), noErr);
    // No --icon-name is passed, so the title is at index 1.
    EXPECT_EQ(received()->at(1), "--title=Alert") << "a plain alert keeps zenity's icon";

    struct Case {
        int status;
        const char* output;
        const char* errors;
        bool ok;
        SInt16 item;
        const char* why;
    };
    // Status 70 is read through standard output: an extra button's label gives its item, and no
    // label means Escape or the close box, which gives cancel (2). Status 1 with a display error,
    // 71, 5 and 255 are failures that leave item at 0.
    const Case cases[] = {
        {0, "", "", true, 1, "the OK label"},
        {1, "", "", true, 2, "the cancel label"},
        {70, "", "", true, 2, "Escape or the close box: the cancel button"},
        {70, "Report Bug", "", true, 3, "an extra button names itself"},
        {70, "Help", "", true, 4, "the help button is an extra button"},
        {1, "", "Gtk-WARNING **: cannot open display: :0", false, 0,
         "the display cannot be opened: no button was pressed"},
        {71, "", "", false, 0, "zenity's own failure"},
        {5, "", "", false, 0, "a timeout or other status is a failure"},
        {255, "", "", false, 0, "killed or crashed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        answer(c.status, c.output, c.errors);
        item = 0;
        EXPECT_EQ(StandardAlert(kAlertStopAlert, message.get(), nullptr, &report, &item) == noErr,
                  c.ok);
        EXPECT_EQ(item, c.item);
    }
    // Without a second button, Escape gives the default button.
    answer(70);
    ASSERT_EQ(StandardAlert(kAlertNoteAlert, message.get(), nullptr, &ok, &item), noErr);
    EXPECT_EQ(item, 1);
}

TEST_F(StandardAlertTest, KdialogArgumentsAndButtons) {
    install("kdialog");
    AlertStdAlertParamRec report = reportParams();
    SInt16 item = 0;
    ASSERT_EQ(StandardAlert(kAlertStopAlert, message.get(), nullptr, &report, &item), noErr);
    // Three buttons use --warningyesnocancel. Yes is the default (Continue), no is the third
    // button (Report Bug), and cancel is the second (Stop).
    EXPECT_EQ(received(), (Args{"--title", "Error", "--icon", "dialog-error",
                                "--warningyesnocancel", "Exception Thrown", "--yes-label",
                                "Continue", "--no-label", "Report Bug", "--cancel-label", "Stop"}));
    struct Case {
        int status;
        bool ok;
        SInt16 item;
        const char* why;
    };
    const Case cases[] = {
        {0, true, 1, "yes is the first button"},        {1, true, 3, "no is the third button"},
        {2, true, 2, "cancel is the second button"},    {254, false, 0, "kdialog's own failure"},
        {-1, false, 0, "the display cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A negative status in the table stands for exit 1 with Qt's display error on standard
        // error.
        if (c.status < 0)
            answer(1, "", "qt.qpa.xcb: could not connect to display :0");
        else
            answer(c.status);
        item = 0;
        EXPECT_EQ(StandardAlert(kAlertStopAlert, message.get(), nullptr, &report, &item) == noErr,
                  c.ok);
        EXPECT_EQ(item, c.item);
    }

    AlertStdAlertParamRec ok = okOnly();
    answer(0);
    // With no error text, the explanation alone is the message. A single button uses --msgbox.
    ASSERT_EQ(StandardAlert(kAlertNoteAlert, nullptr, detail.get(), &ok, &item), noErr);
    EXPECT_EQ(received(),
              (Args{"--title", "Information", "--icon", "dialog-information", "--msgbox",
                    "Description: a\nFile: b.cpp\nLine: 3", "--ok-label", "OK"}));
}

TEST_F(StandardAlertTest, TheExceptionReportWithoutADisplayThrowsTheOsError) {
    // No DISPLAY, so the report cannot be shown.
    install("xmessage");
    unsetenv("DISPLAY");
    // A description, a file and a line number, which the report shows as its text.
    aException record("aThing.do(): Failed.", "P", 1);
    try {
        record.showDialogBox();
        FAIL() << "no exception";
    } catch (const aException& failure) {
        aString description = failure.getDescription();
        aString condition = failure.getCondition();
        // The failure comes back as a new aException naming the dialog box and the failed
        // condition.
        EXPECT_EQ(std::string(description.getValue(), description.getLength()),
                  "aDialogBox.show(): OS error.");
        EXPECT_EQ(std::string(condition.getValue(), condition.getLength()), "dialogErr != noErr");
    }
    EXPECT_FALSE(received());
}

TEST_F(StandardAlertTest, TheExceptionReportThroughAnAlertProgramReturnsNormally) {
    install("xmessage");
    // 103 is Report Bug, the third button. Any pressed button returns normally.
    answer(103); // "Report Bug"
    aException record("aThing.do(): Failed.", "P", 1);
    EXPECT_NO_THROW(record.showDialogBox());
    std::optional<Args> args = received();
    ASSERT_TRUE(args);
    // The message is last, with the description, file and line on their own lines.
    EXPECT_EQ(args->back(),
              "Exception Thrown\n\nDescription: aThing.do(): Failed.\nFile: P\nLine: 1");
}

} // namespace
