// Standard alerts through the desktop's alert program.
//
// The first of zenity, kdialog and xmessage found on PATH shows the alert.
// It is started with posix_spawn and an argument vector (never a shell), with
// every text in an argument of its own; its standard output is read (zenity
// names an extra button there) and its exit status says which button was
// pressed. Pascal strings are taken as UTF-8 text; a carriage return (the
// library's line end) becomes a line feed. The alert programs place the alert
// themselves and cannot pin it, so the movable flag and the position are not
// passed on.
//
// Standard titles (the -1 marker): "OK" for the first button, "Cancel" for the
// second, "Don't Save" for the third (the usual third choice of an alert that
// asks to save), and "Help" for the help button.
//
// Failing honestly: before anything runs, the display must accept a
// connection (the X server named by DISPLAY, or the Wayland socket named by
// WAYLAND_DISPLAY); an alert program that then cannot open it, or fails in
// any other way, is an error and never read as a button. Closing the alert
// from the window manager, or with Escape where the program allows it,
// reports the cancel button (the default one when there is none).
//
// Only StandardAlert lives in this file (its helpers are private to it), so
// that a test can link its own StandardAlert in place of this one.
#include "PlatformAlert.h"

#include "../files/Places.h"
#include "../kernel/Kernel.h"
#include "Capture.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// One push button of the alert, as the alert program is to show it.
struct Button {
    SInt16 item; // 1 first, 2 second, 3 third, 4 help
    bool shown;
    std::string title;
};

// What StandardAlert was asked for, in the programs' terms.
struct Request {
    AlertType type;
    std::string title; // the window title
    std::string text;  // message and explanation, separated by a blank line
    Button first, second, third, help;
    SInt16 defaultItem;
    SInt16 cancelItem; // 0: none
};

// The text of a Pascal string, with CR and CR LF turned into LF. A NUL byte
// would end the program's argument early and hide the rest of the text, so it
// becomes a space.
std::string textOf(ConstStr255Param p) {
    std::string text;
    if (p == nullptr)
        return text;
    for (unsigned i = 1; i <= p[0]; i++) {
        char c = static_cast<char>(p[i]);
        if (c == '\r') {
            text += '\n';
            if (i < p[0] && p[i + 1] == '\n')
                i++;
        } else {
            text += c == '\0' ? ' ' : c;
        }
    }
    return text;
}

Button buttonOf(SInt16 item, ConstStr255Param title, const char* standardTitle) {
    if (title == nullptr)
        return {item, false, ""};
    if (title == kAlertDefaultOKText)
        return {item, true, standardTitle};
    return {item, true, textOf(title)};
}

Request requestOf(AlertType type, ConstStr255Param error, ConstStr255Param explanation,
                  const AlertStdAlertParamRec* param) {
    Request r;
    r.type = type;
    switch (type) {
    case kAlertStopAlert:
        r.title = "Error";
        break;
    case kAlertNoteAlert:
        r.title = "Information";
        break;
    case kAlertCautionAlert:
        r.title = "Warning";
        break;
    default:
        r.title = "Alert";
    }
    r.text = textOf(error);
    std::string more = textOf(explanation);
    if (!r.text.empty() && !more.empty())
        r.text += "\n\n";
    r.text += more;

    // A missing record asks for the defaults: one standard OK button.
    AlertStdAlertParamRec defaults = {};
    defaults.defaultText = kAlertDefaultOKText;
    defaults.defaultButton = kAlertStdAlertOKButton;
    if (param == nullptr)
        param = &defaults;
    r.first = buttonOf(kAlertStdAlertOKButton, param->defaultText, "OK");
    r.second = buttonOf(kAlertStdAlertCancelButton, param->cancelText, "Cancel");
    r.third = buttonOf(kAlertStdAlertOtherButton, param->otherText, "Don't Save");
    r.help = {kAlertStdAlertHelpButton, param->helpButton != 0, "Help"};
    r.defaultItem = param->defaultButton;
    r.cancelItem = param->cancelButton;
    return r;
}

// The item reported when the alert was closed without a button (Escape, or
// the window's close box): the cancel button's, otherwise the default one's.
SInt16 closedItem(const Request& r) {
    return r.cancelItem != 0 ? r.cancelItem : r.defaultItem;
}

// A program's run: its exit status (or -1 when it did not exit normally),
// the first line it wrote to standard output, and what it wrote to standard
// error (the first 64 KiB), where toolkits say that the display failed.
struct Outcome {
    int status;
    std::string firstLine;
    std::string errors;
};

// Whether the program's error output says that it could not reach the
// display: GTK's "cannot open display", the X toolkit's "Can't open display",
// Xlib's fatal "XIO" error, Qt's "could not connect to display".
bool displayFailed(const Outcome& o) {
    for (const char* words :
         {"cannot open display", "Can't open display", "XIO:", "could not connect to display"})
        if (o.errors.find(words) != std::string::npos)
            return true;
    return false;
}

// Runs path with argv and the environment `env`, standard input on
// /dev/null, standard output and error read into the outcome; waits for it.
// False when it cannot start.
bool run(const std::string& path, const std::vector<std::string>& args,
         const std::vector<std::string>& env, Outcome& outcome) {
    platform::processes::CaptureRequest request;
    request.path = path;
    request.args = args;
    request.environment = &env;
    request.captureErrors = true;
    platform::processes::Captured captured;
    if (!platform::processes::runCapturing(request, captured))
        return false;
    outcome.status = WIFEXITED(captured.status) ? WEXITSTATUS(captured.status) : -1;
    outcome.firstLine = captured.output.substr(0, captured.output.find('\n'));
    outcome.errors = captured.errors;
    return true;
}

// The full path of the first executable regular file `name` on PATH, or "".
// Empty PATH entries (the current folder) are not searched.
std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        struct stat info;
        if (!platform::kernel::stat(candidate.c_str(), info) && S_ISREG(info.st_mode) &&
            !platform::kernel::access(candidate.c_str(), X_OK))
            return candidate;
    }
    return "";
}

// The icon of each alert kind, by its freedesktop.org name; the plain alert
// keeps the program's own.
const char* iconOf(AlertType type) {
    switch (type) {
    case kAlertStopAlert:
        return "dialog-error";
    case kAlertCautionAlert:
        return "dialog-warning";
    case kAlertNoteAlert:
        return "dialog-information";
    default:
        return nullptr;
    }
}

// zenity's exit statuses, set through its environment (ZENITY_ESC,
// ZENITY_ERROR) so that each answer has its own: the OK button 0, the cancel
// button 1, Escape, the window's close box or an extra button kZenityClosed
// (an extra button names itself on standard output), its own failures
// kZenityFailed. GTK's failure to open the display exits with 1 and says so
// on standard error.
const int kZenityClosed = 70;
const int kZenityFailed = 71;

// zenity: a message dialog for a lone first button, a question dialog when a
// second button is shown (its labels are the first and second titles), with
// the icon of the alert's kind; the third and help buttons are extra buttons.
std::vector<std::string> zenityArgs(const Request& r) {
    std::vector<std::string> a = {"zenity"};
    if (r.second.shown) {
        a.push_back("--question");
        a.push_back("--cancel-label=" + r.second.title);
        if (r.defaultItem == kAlertStdAlertCancelButton)
            a.push_back("--default-cancel");
    } else if (r.type == kAlertStopAlert) {
        a.push_back("--error");
    } else if (r.type == kAlertCautionAlert) {
        a.push_back("--warning");
    } else {
        a.push_back("--info");
    }
    if (const char* icon = iconOf(r.type))
        a.push_back(std::string("--icon-name=") + icon);
    a.push_back("--title=" + r.title);
    a.push_back("--no-markup");
    a.push_back("--text=" + r.text);
    if (r.first.shown)
        a.push_back("--ok-label=" + r.first.title);
    if (r.third.shown)
        a.push_back("--extra-button=" + r.third.title);
    if (r.help.shown)
        a.push_back("--extra-button=" + r.help.title);
    return a;
}

std::vector<std::string> zenityEnvironment() {
    return {"ZENITY_OK=0", "ZENITY_CANCEL=1", "ZENITY_ESC=" + std::to_string(kZenityClosed),
            "ZENITY_ERROR=" + std::to_string(kZenityFailed)};
}

bool zenityItem(const Request& r, const Outcome& o, SInt16& item) {
    if (o.status == 0) {
        item = kAlertStdAlertOKButton;
    } else if (o.status == 1 && !displayFailed(o)) {
        item = r.second.shown ? SInt16{kAlertStdAlertCancelButton} : closedItem(r);
    } else if (o.status == kZenityClosed) {
        if (r.third.shown && o.firstLine == r.third.title)
            item = kAlertStdAlertOtherButton;
        else if (r.help.shown && o.firstLine == r.help.title)
            item = kAlertStdAlertHelpButton;
        else
            item = closedItem(r);
    } else {
        return false;
    }
    return true;
}

// kdialog: a message box for a lone first button; otherwise a yes/no (or
// yes/no/cancel) box whose yes is the first button, whose cancel is the
// second, and whose no is the third (or the second when there is no third).
// kdialog has no help button. Its message boxes carry their own icons (error,
// warning, information, question); --icon gives the window the kind's icon
// too.
std::vector<std::string> kdialogArgs(const Request& r) {
    std::vector<std::string> a = {"kdialog", "--title", r.title};
    if (const char* icon = iconOf(r.type)) {
        a.push_back("--icon");
        a.push_back(icon);
    }
    bool warning = r.type == kAlertStopAlert || r.type == kAlertCautionAlert;
    if (r.second.shown && r.third.shown) {
        a.push_back(warning ? "--warningyesnocancel" : "--yesnocancel");
        a.push_back(r.text);
        a.push_back("--yes-label");
        a.push_back(r.first.title);
        a.push_back("--no-label");
        a.push_back(r.third.title);
        a.push_back("--cancel-label");
        a.push_back(r.second.title);
    } else if (r.second.shown || r.third.shown) {
        a.push_back(warning ? "--warningyesno" : "--yesno");
        a.push_back(r.text);
        a.push_back("--yes-label");
        a.push_back(r.first.title);
        a.push_back("--no-label");
        a.push_back(r.second.shown ? r.second.title : r.third.title);
    } else {
        a.push_back(r.type == kAlertStopAlert      ? "--error"
                    : r.type == kAlertCautionAlert ? "--sorry"
                                                   : "--msgbox");
        a.push_back(r.text);
        if (r.first.shown) {
            a.push_back("--ok-label");
            a.push_back(r.first.title);
        }
    }
    return a;
}

bool kdialogItem(const Request& r, const Outcome& o, SInt16& item) {
    if (displayFailed(o))
        return false;
    if (o.status == 0) { // yes
        item = kAlertStdAlertOKButton;
    } else if (o.status == 1 && r.third.shown) { // no: the third button
        item = kAlertStdAlertOtherButton;
    } else if (o.status == 1 && r.second.shown) { // no: the second, without a third
        item = kAlertStdAlertCancelButton;
    } else if (o.status == 2 && r.second.shown) { // cancel
        item = kAlertStdAlertCancelButton;
    } else if (o.status == 1 || o.status == 2) { // closed
        item = closedItem(r);
    } else {
        return false;
    }
    return true;
}

// xmessage: buttons laid out left to right as help, third, second, first,
// each exiting with 100 plus its item number; Return presses the default
// button. xmessage exits with 1 when the window manager closes it, and also
// when it fails (saying so on standard error). Commas and colons separate xmessage's button list,
// so they become spaces in titles.
const int xmessageBase = 100;

std::string xmessageTitle(std::string title) {
    for (char& c : title)
        if (c == ',' || c == ':')
            c = ' ';
    return title;
}

std::vector<std::string> xmessageArgs(const Request& r) {
    std::vector<std::string> a = {"xmessage", "-center", "-title", r.title};
    std::string list;
    const std::string* defaultTitle = nullptr;
    std::string titles[4];
    for (const Button* b : {&r.help, &r.third, &r.second, &r.first}) {
        if (!b->shown)
            continue;
        std::string& title = titles[b->item - 1];
        title = xmessageTitle(b->title);
        if (!list.empty())
            list += ",";
        list += title + ":" + std::to_string(xmessageBase + b->item);
        if (b->item == r.defaultItem)
            defaultTitle = &title;
    }
    // With no button at all the alert could never be dismissed: xmessage's
    // own button (exit status 0) is kept then.
    if (!list.empty()) {
        a.push_back("-buttons");
        a.push_back(list);
    }
    if (defaultTitle != nullptr) {
        a.push_back("-default");
        a.push_back(*defaultTitle);
    }
    // The message is the last argument. The toolkit takes arguments that look
    // like its options wherever they stand, so such a text gets a leading
    // space.
    std::string text = r.text;
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.insert(0, " ");
    a.push_back(text);
    return a;
}

bool xmessageItem(const Request& r, const Outcome& o, SInt16& item) {
    if (o.status > xmessageBase && o.status <= xmessageBase + kAlertStdAlertHelpButton) {
        item = static_cast<SInt16>(o.status - xmessageBase);
        return true;
    }
    // 0: xmessage's own button, shown when the alert has none. 1: the window
    // manager closed the window (WM_DELETE_WINDOW), unless xmessage said that
    // the display failed, which also exits with 1.
    if (o.status == 0 || (o.status == 1 && !displayFailed(o))) {
        item = closedItem(r);
        return true;
    }
    return false;
}

std::vector<std::string> noEnvironment() {
    return {};
}

struct AlertProgram {
    const char* name;
    bool needsX; // draws on an X display only (no Wayland)
    std::vector<std::string> (*args)(const Request&);
    std::vector<std::string> (*environment)(); // set over the caller's
    bool (*item)(const Request&, const Outcome&, SInt16&);
};

const AlertProgram programs[] = {
    {"zenity", false, zenityArgs, zenityEnvironment, zenityItem},
    {"kdialog", false, kdialogArgs, noEnvironment, kdialogItem},
    {"xmessage", true, xmessageArgs, noEnvironment, xmessageItem},
};

// The caller's environment with `overrides` (NAME=value) in place of the
// variables of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const std::string& o : overrides)
            replaced = replaced || text.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(text);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// How long a display may take to accept a connection.
const int kConnectMilliseconds = 5000;

// Whether `fd`, a non-blocking stream socket, connects to `address` within
// kConnectMilliseconds. Relies on connect(2), poll(2) and SO_ERROR.
bool connects(int fd, const struct sockaddr* address, socklen_t length) {
    namespace kernel = platform::kernel;
    kernel::Error e = kernel::connect(fd, address, length);
    if (!e)
        return true;
    if (e.number != EINPROGRESS)
        return false;
    struct pollfd ready = {fd, POLLOUT, 0};
    kernel::Result<int> n = kernel::poll(&ready, 1, kConnectMilliseconds);
    if (!n.ok() || n.value != 1)
        return false;
    int failure = 0;
    socklen_t size = sizeof failure;
    return !kernel::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, size) && failure == 0;
}

// Whether a local stream socket at `path` (abstract when it starts with a
// NUL) accepts a connection.
bool localSocketAccepts(const std::string& path) {
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() > sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    platform::kernel::Result<int> fd =
        platform::kernel::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (!fd.ok())
        return false;
    platform::kernel::Descriptor held(fd.value);
    return connects(held.get(), reinterpret_cast<const struct sockaddr*>(&address),
                    static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + path.size()));
}

// Whether the X server that `display` names ([protocol/][host]:number[.screen])
// accepts a connection: a local one (no host, or "unix") on its socket
// /tmp/.X11-unix/X<number>, abstract or in the file system, as Xlib tries
// them; another host on TCP port 6000 + number.
bool xDisplayAccepts(const std::string& display) {
    std::size_t colon = display.rfind(':');
    if (colon == std::string::npos || colon + 1 >= display.size())
        return false;
    std::size_t digits = colon + 1;
    unsigned long number = 0;
    while (digits < display.size() && display[digits] >= '0' && display[digits] <= '9' &&
           number < 100000)
        number = number * 10 + static_cast<unsigned long>(display[digits++] - '0');
    if (digits == colon + 1 || (digits < display.size() && display[digits] != '.'))
        return false;
    std::string host = display.substr(0, colon);
    std::string protocol;
    std::size_t slash = host.find('/');
    if (slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    if ((host.empty() || host == "unix") && protocol != "tcp" && protocol != "inet" &&
        protocol != "inet6") {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        return localSocketAccepts(std::string(1, '\0') + socket) || localSocketAccepts(socket);
    }
    if (host.empty() || host == "unix")
        host = "localhost";
    if (!host.empty() && host.back() == ':')
        return false; // DECnet (host::number) is not supported
    struct addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = protocol == "inet" ? AF_INET : protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
    platform::kernel::Result<struct addrinfo*> found =
        platform::kernel::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), hints);
    if (!found.ok())
        return false;
    bool accepted = false;
    for (struct addrinfo* a = found.value; a != nullptr && !accepted; a = a->ai_next) {
        platform::kernel::Result<int> fd = platform::kernel::socket(
            a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (!fd.ok())
            continue;
        platform::kernel::Descriptor held(fd.value);
        accepted = connects(held.get(), a->ai_addr, a->ai_addrlen);
    }
    freeaddrinfo(found.value);
    return accepted;
}

// Whether the Wayland compositor that `name` names accepts a connection: an
// absolute path, or a socket name in $XDG_RUNTIME_DIR.
bool waylandAccepts(const std::string& name) {
    if (name.empty())
        return false;
    if (name[0] == '/')
        return localSocketAccepts(name);
    std::string folder = platform::files::runtimeFolder();
    return !folder.empty() && localSocketAccepts(folder + "/" + name);
}

} // namespace

// Relies on: a display that accepts a connection (DISPLAY, or
// WAYLAND_DISPLAY for zenity and kdialog), an alert program on PATH, and its
// exit status and error output. Returns noErr with the pressed item in
// *outItemHit, or kAlertNoDisplayErr, kAlertNoProgramErr, kAlertProgramErr
// (nothing shown or nothing answered, *outItemHit untouched).
OSErr StandardAlert(AlertType inAlertType, ConstStr255Param inError, ConstStr255Param inExplanation,
                    const AlertStdAlertParamRec* inAlertParam, SInt16* outItemHit) {
    std::string x = variable("DISPLAY"), wayland = variable("WAYLAND_DISPLAY");
    const bool xReachable = !x.empty() && xDisplayAccepts(x);
    const bool waylandReachable = !wayland.empty() && waylandAccepts(wayland);
    if (!xReachable && !waylandReachable)
        return kAlertNoDisplayErr;
    for (const AlertProgram& program : programs) {
        if (program.needsX && !xReachable)
            continue;
        std::string path = findOnPath(program.name);
        if (path.empty())
            continue;
        Request request = requestOf(inAlertType, inError, inExplanation, inAlertParam);
        Outcome outcome;
        SInt16 item;
        if (!run(path, program.args(request), environmentWith(program.environment()), outcome) ||
            !program.item(request, outcome, item))
            return kAlertProgramErr;
        if (outItemHit != nullptr)
            *outItemHit = item;
        return noErr;
    }
    return kAlertNoProgramErr;
}
