// Test-only node: the shipped node's own entry point with the proof-of-work
// limit eased for this process, so that tests mine test-network blocks in a
// few hashes. It runs on the test network only; the shipped quorvelled has no
// way to ease the limit.
#include "chain/pow.h"
#include "core/bignum.h"
#include "core/util/options.h"
#include "node/nodemain.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    ParseCommandLine(argc, argv);
    if (!GetBoolOption("-testnet", false)) {
        std::fprintf(stderr, "Error: this test program runs on the test network only (-testnet).\n");
        return 1;
    }
    CBigNum bnEasy;
    bnEasy.FromCompactBits(0x207fffff);
    SetWorkTargetLimit(bnEasy);
    return RunNode(argc, argv);
}
