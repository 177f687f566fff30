/*
 * Constant endpoint tables, one per network, are picked by a flag and handed out by reference, and
 * three queries tell whether a table has at least one usable entry of a kind.
 */
#include "net/seeds.h"

#include "core/settings.h"

#include <algorithm>

namespace {

constexpr ExternalIpService NO_ECHO_SERVICE = {"", "", 80};
constexpr DnsSeed NO_DNS_SEED = {"", ""};

// Nothing is set until the network has hosts of its own (see the header).
const NetworkSeeds mainSeeds = {
    {NO_ECHO_SERVICE, NO_ECHO_SERVICE},
    {NO_DNS_SEED, NO_DNS_SEED},
    {0, 0, 0, 0},
};

const NetworkSeeds testSeeds = {
    {NO_ECHO_SERVICE, NO_ECHO_SERVICE},
    {NO_DNS_SEED, NO_DNS_SEED},
    {0, 0, 0, 0},
};

} // namespace

bool NetworkSeeds::HasEchoService() const {
    return std::any_of(echoServices.begin(), echoServices.end(),
                       [](const ExternalIpService& service) { return service.IsSet(); });
}

bool NetworkSeeds::HasDnsSeed() const {
    return std::any_of(dnsSeeds.begin(), dnsSeeds.end(), [](const DnsSeed& seed) { return seed.IsSet(); });
}

bool NetworkSeeds::HasFixedSeed() const {
    return std::any_of(fixedSeed.begin(), fixedSeed.end(), [](unsigned char c) { return c != 0; });
}

const NetworkSeeds& GetNetworkSeeds(bool fTestNetwork) {
    return fTestNetwork ? testSeeds : mainSeeds;
}

// Reads fTestNet on each call, so a reference kept across a change of the flag still names the
// earlier table.
const NetworkSeeds& GetNetworkSeeds() {
    return GetNetworkSeeds(fTestNet);
}
