// The frames of ":/movies/update_spinner": a ring with a fading tail that
// turns one step per frame; the status bar shows them at 16 by 16 pixels.
#pragma once

#include "icons.h"

namespace guiart {

std::vector<NamedImage> DrawSpinnerFrames();

} // namespace guiart
