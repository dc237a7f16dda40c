/*
 * Stands in for StandardAlert: each call becomes a RecordedAlert appended to AlertRecorder::calls,
 * and the call answers with the result and item hit a test set beforehand.
 */
#include "AlertRecorder.h"

std::vector<RecordedAlert> AlertRecorder::calls;
OSErr AlertRecorder::result = noErr;
SInt16 AlertRecorder::itemHit = kAlertStdAlertOKButton;

namespace {

RecordedText record(ConstStr255Param text) {
    RecordedText recorded;
    // The pointer is compared with the marker before any byte is read, since the marker is not a
    // readable string.
    if (text == nullptr)
        recorded.kind = RecordedText::none;
    else if (text == kAlertDefaultOKText)
        recorded.kind = RecordedText::marker;
    else {
        recorded.kind = RecordedText::text;
        // A Pascal string: the first byte is the length, so "\x02OK" gives "OK".
        recorded.value.assign(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    return recorded;
}

} // namespace

OSErr StandardAlert(AlertType inAlertType, ConstStr255Param inError, ConstStr255Param inExplanation,
                    const AlertStdAlertParamRec* inAlertParam, SInt16* outItemHit) {
    RecordedAlert call;
    call.alertType = inAlertType;
    call.error = record(inError);
    call.explanation = record(inExplanation);
    // Without a parameter block, hadParam stays false and the fields keep their header defaults.
    if (inAlertParam != nullptr) {
        call.hadParam = true;
        call.movable = inAlertParam->movable;
        call.helpButton = inAlertParam->helpButton;
        call.filterProc = inAlertParam->filterProc;
        call.defaultText = record(inAlertParam->defaultText);
        call.cancelText = record(inAlertParam->cancelText);
        call.otherText = record(inAlertParam->otherText);
        call.defaultButton = inAlertParam->defaultButton;
        call.cancelButton = inAlertParam->cancelButton;
        call.position = inAlertParam->position;
    }
    AlertRecorder::calls.push_back(call);
    // The item hit is written only on success and only when the caller gave somewhere to put it.
    if (AlertRecorder::result == noErr && outItemHit != nullptr)
        *outItemHit = AlertRecorder::itemHit;
    return AlertRecorder::result;
}
