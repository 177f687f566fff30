// The pictures under ":/images/": the splash backgrounds, the about picture and
// the overview's coin.
#pragma once

#include "icons.h"

namespace guiart {

std::vector<NamedImage> DrawImages();

} // namespace guiart
