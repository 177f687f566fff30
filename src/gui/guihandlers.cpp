/*
 * Connects the core's signals to the main window. Messages and fee questions are forwarded by name
 * to the window's slots on the GUI thread; where an answer is needed the calling thread waits for
 * it, otherwise the call is queued. Without a window, messages go to the log and stderr and fee
 * questions are declined unasked.
 */
#include "gui/guihandlers.h"

#include "gui/dastrelgui.h"
#include "gui/models/guiutil.h"
#include "gui/splashscreen.h"

#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "wallet/walletsettings.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>

#include <cstdio>
#include <cstdlib>

// Each handler loads it once and works on that copy, so its null test and its call see the same
// pointer.
std::atomic<DastrelGUI*> activeMainWindow{nullptr};

bool GuiMessageBox(const std::string& strMessage, const std::string& strCaption, unsigned int nStyle) {
    DastrelGUI* window = activeMainWindow.load();
    if (!window) {
        DebugLogPrintf("%s: %s\n", strCaption.c_str(), strMessage.c_str());
        std::fprintf(stderr, "%s: %s\n", strCaption.c_str(), strMessage.c_str());
        return false;
    }
    const bool fModal = (nStyle & MSG_MODAL) != 0;
    // A queued call runs after this returns: it gets no answer to write.
    bool fResult = false;
    QMetaObject::invokeMethod(window, "message",
                              fModal ? GUIUtil::blockingConnectionToGuiThread() : Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(strCaption)),
                              Q_ARG(QString, QString::fromStdString(strMessage)), Q_ARG(unsigned int, nStyle),
                              Q_ARG(bool*, fModal ? &fResult : nullptr));
    return fResult;
}

bool GuiAskFee(int64_t nFeeRequired) {
    DastrelGUI* window = activeMainWindow.load();
    if (!window) return false;
    // Asks only when the fee is at least the base fee and above what the user already set. With a
    // base of 100 and a set fee of 500, 50 and 500 pass unasked, while 501 brings up the question.
    if (nFeeRequired < nBaseTxFee || nFeeRequired <= nTransactionFee) return true;
    bool fPayFee = false;
    // The slot is looked up by name and argument types at run time; if they stop matching, the
    // call fails and the answer stays false.
    QMetaObject::invokeMethod(window, "askFee", GUIUtil::blockingConnectionToGuiThread(),
                              Q_ARG(qint64, nFeeRequired), Q_ARG(bool*, &fPayFee));
    return fPayFee;
}

// Text without a translation in this context comes back unchanged.
std::string GuiTranslate(const char* pszText) {
    return QCoreApplication::translate("dastrel-core", pszText).toStdString();
}

void ConnectGuiHandlers() {
    uiSignalHub.ShowMessageBox.connect(GuiMessageBox);
    uiSignalHub.ConfirmFee.connect(GuiAskFee);
    uiSignalHub.ShowInitMessage.connect(GuiInitMessage);
    uiSignalHub.LookupTranslation.connect(GuiTranslate);
}

// Logs first, so a record exists even if the box cannot be shown. The box has no parent and so
// does not depend on the main window. This never returns: exit ends the process with code 1
// without unwinding the stack.
void HandleRunawayException(const std::exception* pex) {
    LogExceptionContinue(pex, "Runaway exception");
    QMessageBox::critical(nullptr, QStringLiteral("Runaway exception"),
                          QCoreApplication::translate("DastrelGUI",
                                                      "A fatal error occurred. Quorvelle can no longer "
                                                      "continue safely and will quit.") +
                              QStringLiteral("\n\n") + QString::fromStdString(strWarningText.Get()));
    std::exit(1);
}
