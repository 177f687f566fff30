// Test-only node: the shipped node's own entry point with the proof-of-work
// limit eased for this process, so that tests mine test-network blocks in a
// few hashes. It runs on the test network only; the shipped quorvelled has no
// way to ease the limit. QUORVELLE_TEST_ALERT_PUBKEY, when set, replaces the
// alert public key for this process, so that tests sign alerts with a key of
// their own. QUORVELLE_TEST_RPC_IDLE_MS, when set, shortens the RPC server's
// idle time (30 s) so that tests of slow clients need not wait that long.
#include "core/util/options.h"
#include "net/alert.h"
#include "node/nodemain.h"
#include "rpc/httpserver.h"
#include "support/easywork.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (!easywork::ParseTestNetworkCommandLine(argc, argv)) return 1;
    const easywork::CEasyWorkLimit easyWork;
    if (const char* pszAlertKey = std::getenv("QUORVELLE_TEST_ALERT_PUBKEY")) strAlertPublicKey = pszAlertKey;
    if (const char* pszIdle = std::getenv("QUORVELLE_TEST_RPC_IDLE_MS"))
        SetRPCIdleTimeoutMillis(std::atoll(pszIdle));
    return RunNode(argc, argv);
}
