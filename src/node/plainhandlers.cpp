/*
 * Answers the hub's signals when no GUI is there to do so. ConnectPlainHandlers attaches the three
 * handlers and has to run before InitApplication, as RunNode does, or they miss start-up's
 * messages and questions.
 */
#include "node/plainhandlers.h"

#include "core/uisignals.h"
#include "core/util/logging.h"

#include <cstdio>

bool PlainMessageBox(const std::string& strMessage, const std::string& strCaption, unsigned int nStyle) {
    std::string strShownCaption;
    // Compares the whole value, so a style that combines an icon with further flags matches no
    // case and keeps the caller's caption.
    switch (nStyle) {
    case MSG_WARNING:
        strShownCaption = TranslateText("Warning");
        break;
    case MSG_ERROR:
        strShownCaption = TranslateText("Error");
        break;
    case 0:
        strShownCaption = TranslateText("Information");
        break;
    default:
        strShownCaption = strCaption;
        break;
    }
    // Before the data directory is locked the log itself goes to standard
    // error, and the line is printed once.
    if (!IsLogOnStandardError()) DebugLogPrintf("%s: %s\n", strShownCaption.c_str(), strMessage.c_str());
    std::fprintf(stderr, "%s: %s\n", strShownCaption.c_str(), strMessage.c_str());
    return false;
}

bool PlainConfirmFee(int64_t /*nFeeRequired*/) {
    return true;
}

// Goes to the debug log alone, unlike a message box, which is also printed on standard error.
void PlainInitMessage(const std::string& strMessage) {
    DebugLogPrintf("init message: %s\n", strMessage.c_str());
}

void ConnectPlainHandlers() {
    uiSignalHub.ShowMessageBox.connect(PlainMessageBox);
    uiSignalHub.ConfirmFee.connect(PlainConfirmFee);
    uiSignalHub.ShowInitMessage.connect(PlainInitMessage);
}
