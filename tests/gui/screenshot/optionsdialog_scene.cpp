// The options dialog on each of its tabs as it opens (Apply off), the
// network tab after an address with letters was typed as the proxy, and the
// German network tab, whose texts are the longest.
#include "screenshot/scene.h"

#include "gui/models/optionsmodel.h"
#include "gui/optionsdialog.h"
#include "gui/qvalidatedlineedit.h"

#include "core/netaddress.h"
#include "net/netbase.h"

#include <QApplication>
#include <QFocusEvent>
#include <QSettings>
#include <QTabWidget>

namespace {

std::unique_ptr<QWidget> OptionsOnTab(SceneFixture& fixture, int nTab) {
    QSettings settings;
    settings.setValue(QStringLiteral("nTransactionFee"), 100000);
    settings.setValue(QStringLiteral("fMinimizeToTray"), true);
    settings.setValue(QStringLiteral("fUseUPnP"), false);
    auto* model = fixture.Keep(std::make_unique<OptionsModel>());
    auto dialog = std::make_unique<OptionsDialog>();
    dialog->setModel(model);
    dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(nTab);
    return dialog;
}

} // namespace

SCREENSHOT_SCENE("options-main") {
    return OptionsOnTab(fixture, 0);
}

SCREENSHOT_SCENE("options-wallet") {
    return OptionsOnTab(fixture, 1);
}

SCREENSHOT_SCENE("options-network") {
    return OptionsOnTab(fixture, 2);
}

SCREENSHOT_SCENE("options-window") {
    return OptionsOnTab(fixture, 3);
}

SCREENSHOT_SCENE("options-display") {
    return OptionsOnTab(fixture, 4);
}

SCREENSHOT_SCENE("options-invalid-proxy") {
    // The node uses a proxy, so the dialog opens with the proxy fields on.
    SetNetworkProxy(NET_IPV4, CService(CNetAddr("127.0.0.1"), 9050), 5);
    auto window = OptionsOnTab(fixture, 2);
    auto* proxyIp = window->findChild<QValidatedLineEdit*>(QStringLiteral("proxyIp"));
    proxyIp->setText(QStringLiteral("1.2.3.x"));
    fixture.AfterShown([proxyIp] {
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(proxyIp, &focusOut);
    });
    return window;
}

SCREENSHOT_SCENE("options-network-de") {
    fixture.UseTranslation(QStringLiteral("de"));
    return OptionsOnTab(fixture, 2);
}
