// The desktop program's compiled-in resources: the icons under ":/icons/", the
// pictures under ":/images/", the spinner ":/movies/update_spinner" and the
// translations under ":/translations/" (one file per language, named by its
// locale, e.g. "de").
#pragma once

// Registers them with Qt. The GUI library is static, so nothing registers them
// on its own: the program and the tests call this once, before they load any.
void InitGuiResources();
