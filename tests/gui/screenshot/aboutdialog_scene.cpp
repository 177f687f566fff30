// The about box with the program's version.
#include "screenshot/scene.h"

#include "gui/aboutdialog.h"
#include "gui/models/clientmodel.h"

SCREENSHOT_SCENE("about-dialog") {
    auto dialog = std::make_unique<AboutDialog>();
    dialog->setModel(fixture.Keep(std::make_unique<ClientModel>(nullptr)));
    return dialog;
}
