#include "net/seeds.h"

#include "core/settings.h"

namespace {

// The echo services do not depend on the network; both tables name them.
constexpr ExternalIpService ECHO_FIRST = {"ip1.quorvelle.org", "203.0.113.10", 80};
constexpr ExternalIpService ECHO_SECOND = {"ip2.quorvelle.net", "203.0.113.20", 80};

const NetworkSeeds mainSeeds = {
    {ECHO_FIRST, ECHO_SECOND},
    {DnsSeed{"quorvelle.org", "seed1.quorvelle.org"}, DnsSeed{"quorvelle.net", "seed2.quorvelle.net"}},
    {203, 0, 113, 5},
};

const NetworkSeeds testSeeds = {
    {ECHO_FIRST, ECHO_SECOND},
    {DnsSeed{"quorvelle.org", "testseed1.quorvelle.org"},
     DnsSeed{"quorvelle.net", "testseed2.quorvelle.net"}},
    {0, 0, 0, 0},
};

} // namespace

const NetworkSeeds& GetNetworkSeeds(bool fTestNetwork) {
    return fTestNetwork ? testSeeds : mainSeeds;
}

const NetworkSeeds& GetNetworkSeeds() {
    return GetNetworkSeeds(fTestNet);
}
