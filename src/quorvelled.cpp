// Headless front end. Until the node itself stands, it reports its name and version.
#include "core/util/version.h"

#include <cstdio>

int main()
{
    std::printf("Quorvelle %s (%s)\n", FormatVersionNumber(CLIENT_VERSION).c_str(),
                GetFullVersionString().c_str());
    return 0;
}
