// The amount field in its three looks: an amount in whole coins, one in
// milli-coins, and an empty field marked invalid.
#include "screenshot/scene.h"

#include "gui/dastrelamountfield.h"
#include "gui/models/dastrelunits.h"

#include <QFormLayout>

SCREENSHOT_SCENE("amount-field") {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Amount field"));
    auto* layout = new QFormLayout(window.get());

    auto* coins = new DastrelAmountField(window.get());
    coins->setValue(150000000000);
    layout->addRow(QStringLiteral("Amount:"), coins);

    auto* milli = new DastrelAmountField(window.get());
    milli->setDisplayUnit(DastrelUnits::mQVL);
    milli->setValue(12345678);
    layout->addRow(QStringLiteral("In mQVL:"), milli);

    auto* invalid = new DastrelAmountField(window.get());
    invalid->validate();
    layout->addRow(QStringLiteral("Invalid:"), invalid);
    window->resize(360, window->sizeHint().height());
    return window;
}
