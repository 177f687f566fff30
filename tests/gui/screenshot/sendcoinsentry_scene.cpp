// Two recipient rows of the send page: one filled from the address book
// with a label and an amount, one whose bad address and empty amount are
// marked after a check.
#include "screenshot/scene.h"
#include "screenshot/walletscene.h"

#include "gui/qvalidatedlineedit.h"
#include "gui/sendcoinsentry.h"

#include <QVBoxLayout>

SCREENSHOT_SCENE("sendcoins-entries") {
    auto* wallet = fixture.Keep(std::make_unique<SceneWallet>());
    if (!wallet->IsLoaded()) return nullptr;
    const QString shop = wallet->AddSending("corner shop", "Corner shop");
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Recipients"));
    auto* layout = new QVBoxLayout(window.get());

    auto* filled = new SendCoinsEntry(window.get());
    filled->setModel(&wallet->Model());
    filled->setRecipient({shop, QStringLiteral("Corner shop"), 250000000});
    layout->addWidget(filled);

    auto* bad = new SendCoinsEntry(window.get());
    bad->setModel(&wallet->Model());
    bad->findChild<QValidatedLineEdit*>(QStringLiteral("payTo"))->setText(QStringLiteral("CnotAnAddress"));
    bad->validate();
    layout->addWidget(bad);
    window->resize(760, window->sizeHint().height());
    return window;
}
