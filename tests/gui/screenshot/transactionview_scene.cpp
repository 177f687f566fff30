// The history page over the scene wallet: every line, newest first; with
// "Range..." chosen, the range bar over the last days of May; and in German.
#include "screenshot/historyscene.h"
#include "screenshot/scene.h"

#include "gui/transactionview.h"

#include <QComboBox>
#include <QDateTimeEdit>

namespace {

std::unique_ptr<TransactionView> History(SceneFixture& fixture) {
    auto* wallet = fixture.Keep(std::make_unique<historyscene::CSceneHistory>());
    auto view = std::make_unique<TransactionView>();
    view->setModel(wallet->Model());
    view->resize(900, 360);
    return view;
}

} // namespace

SCREENSHOT_SCENE("history") {
    return History(fixture);
}

SCREENSHOT_SCENE("history-range") {
    auto view = History(fixture);
    auto* box = view->findChild<QComboBox*>(QStringLiteral("dateWidget"));
    box->setCurrentIndex(TransactionView::DateRange);
    view->chooseDate(TransactionView::DateRange);
    view->findChild<QDateTimeEdit*>(QStringLiteral("dateFrom"))->setDate(QDate(2025, 5, 20));
    view->findChild<QDateTimeEdit*>(QStringLiteral("dateTo"))->setDate(QDate(2025, 5, 31));
    return view;
}

SCREENSHOT_SCENE("history-de") {
    fixture.UseTranslation(QStringLiteral("de"));
    return History(fixture);
}
