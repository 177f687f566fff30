// For fuzz targets whose code logs: a data directory that is not a directory,
// so the log lines are dropped instead of going to a real data directory.
#pragma once

#include "core/util/options.h"

inline void DropLogLines() {
    static const bool fDone = [] {
        mapOptionValues["-datadir"] = "/dev/null";
        return true;
    }();
    (void)fDone;
}
