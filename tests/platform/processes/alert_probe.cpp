// A small program for the alert test on a virtual X server: shows one alert
// through the real StandardAlert and prints "result <code> item <n>" (the
// item is 0 when none was reported).
//
//   alert_probe report   the exception report's alert: a stop alert with
//                        Continue (default), Stop (cancel) and Report Bug
//   alert_probe note     a note alert with one OK button and no cancel button
#include "PlatformAlert.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A Pascal string.
struct Pascal {
    explicit Pascal(const char* text) {
        bytes[0] = static_cast<unsigned char>(std::strlen(text));
        std::memcpy(bytes + 1, text, bytes[0]);
    }
    unsigned char bytes[256];
};

} // namespace

int main(int argc, char** argv) {
    const bool report = argc > 1 && std::strcmp(argv[1], "report") == 0;
    static const Pascal message("Exception Thrown"), detail("Description: a test alert"),
        continueTitle("Continue"), stopTitle("Stop"), reportTitle("Report Bug");
    AlertStdAlertParamRec p = {};
    p.defaultText = report ? continueTitle.bytes : kAlertDefaultOKText;
    p.defaultButton = kAlertStdAlertOKButton;
    if (report) {
        p.cancelText = stopTitle.bytes;
        p.otherText = reportTitle.bytes;
        p.cancelButton = kAlertStdAlertCancelButton;
    }
    SInt16 item = 0;
    OSErr result = StandardAlert(report ? kAlertStopAlert : kAlertNoteAlert, message.bytes,
                                 detail.bytes, &p, &item);
    std::printf("result %d item %d\n", static_cast<int>(result), static_cast<int>(item));
    return 0;
}
