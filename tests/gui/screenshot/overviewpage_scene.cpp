// The overview page over the scene wallet: the balances, the three newest
// lines (one outgoing, two unconfirmed), the "out of sync" marks and an alert
// banner; and the same page in German.
#include "screenshot/historyscene.h"
#include "screenshot/scene.h"

#include "gui/overviewpage.h"

namespace {

std::unique_ptr<QWidget> Overview(SceneFixture& fixture) {
    auto* wallet = fixture.Keep(std::make_unique<historyscene::CSceneHistory>());
    auto page = std::make_unique<OverviewPage>();
    page->setModel(wallet->Model());
    // Alert texts come from the network as they are.
    page->updateAlerts(QStringLiteral("Warning: this version is obsolete, upgrade required!"));
    page->resize(900, 420);
    return page;
}

} // namespace

SCREENSHOT_SCENE("overview") {
    return Overview(fixture);
}

SCREENSHOT_SCENE("overview-de") {
    fixture.UseTranslation(QStringLiteral("de"));
    return Overview(fixture);
}
