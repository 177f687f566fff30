// Block signatures: a proof-of-stake block is signed, over its block hash,
// with the key its coinstake's second output pays to; a proof-of-work block
// carries no signature.
//
//  - VerifyBlockSignature (chain/rules/blockcheck.h): the check CheckBlock runs;
//  - SignBlock: the staker's step that asks for a coinstake, fits the block
//    to it and signs;
//  - nLastStakeSearchTime / nLastStakeSearchInterval: how far the staker has
//    searched. Written only by the staking thread; the GUI and RPC read the
//    interval, so both are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class CBlock;
class CKey;
class CTransaction;
class CWalletInterface;

// The coinstake time up to which the wallet has searched; 0 before the first
// SignBlock.
extern std::atomic<int64_t> nLastStakeSearchTime;
// The length of the last search span; the staking thread sets 0 while it
// waits.
extern std::atomic<int64_t> nLastStakeSearchInterval;

// Turns a proof-of-stake template (blank coinbase output; vFees the fee of
// each transaction in block order, as block assembly lists them) into a
// signed proof-of-stake block when the wallet (also the store that signs)
// finds a stake in the seconds not yet searched. The block time becomes the
// coinstake's time: transactions stamped after the earliest time the search
// may pick are dropped first, and the coinstake may claim the fees of the
// rest. True when the block ends up signed (or already was proof of stake);
// false when there was nothing new to search, no stake was found, vFees does
// not match the transactions, or signing failed (the block is then changed
// and must be dropped). Takes cs_main for the tip's times.
bool SignBlock(CBlock& block, CWalletInterface& wallet, std::vector<int64_t> vFees);
