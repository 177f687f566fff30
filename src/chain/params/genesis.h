// chain/params/: the chain parameters: the genesis blocks and their hashes
// (genesis.h), and the switch height and target limits that both block kinds
// share (blockkind.h). It includes only the libraries below the chain and
// chain/base/.

// The genesis blocks of the main and the test network, and their hashes.
//
// Each genesis block holds one coinbase: version 1 (so no time of its own:
// the 1390280400 of its history is in no byte of it), lock time 0, an unset
// prevout, a signature script pushing 486604799, 4 and
// the network's timestamp text, and one output of 100000000 base units to a
// pay-to-public-key script of the network's genesis key. The block itself is
// version 1 with no predecessor, nBits 0x1e0fffff and the network's time and
// nonce.
//
// The genesis keys are our own (only their public halves exist in the
// source); the nonces are the first ones, counting up from the historical
// starting nonces, whose scrypt hash meets 0x1e0fffff. tools/genesis_search
// recomputes every constant here.
//
// The hash constants are initialized before main() and must not be read by
// other files' static initializers.
#pragma once

#include "core/primitives/block.h"
#include "core/uint256.h"

#include <cstdint>
#include <string>
#include <vector>

static constexpr uint32_t GENESIS_BITS = 0x1e0fffff;
static constexpr int64_t GENESIS_COINBASE_VALUE = 100000000;

// What differs between the two networks' genesis blocks.
struct CGenesisParams {
    std::string strTimestamp;
    std::vector<unsigned char> vchPubKey; // 65-byte uncompressed key of the coinbase output
    uint32_t nTime;
    uint32_t nNonce;
};

// The committed values of the main or the test network.
CGenesisParams GetGenesisParams(bool fTestNetwork);

// The genesis block for these values, with its merkle tree built.
CBlock BuildGenesisBlock(const CGenesisParams& params);
// The genesis block of the main or the test network.
CBlock CreateGenesisBlock(bool fTestNetwork);

// The genesis hash of the active network: the main network's until the
// block-index load selects the test network.
extern uint256 hashGenesisBlock;
extern const uint256 hashGenesisBlockMainNet;
extern const uint256 hashGenesisBlockTestNet;
extern const uint256 hashGenesisMerkleRoot;
extern const uint256 hashGenesisMerkleRootTestNet;
