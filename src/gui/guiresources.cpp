#include "gui/guiresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the resource's register function, so it is used
// outside any namespace.
void InitGuiResources() {
    Q_INIT_RESOURCE(quorvelle);
    Q_INIT_RESOURCE(translations);
}
