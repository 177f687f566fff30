// chain/rules/: the consensus rules: what a transaction shows by itself
// (txcheck.h) and against the coins it spends (inputcheck.h), what a block
// shows by itself (blockcheck.h), proof of work and retargeting (pow.h,
// retarget.h), the hardened checkpoints (checkpoints.h), and what a signed
// message hashes (signedmessage.h). It includes the libraries below the
// chain and chain/base/, params/ and storage/.

// The first of the two stages every block passes before it can join the
// chain (the second, AcceptBlock, is in chain/blockaccept.h):
//
//  - CheckBlock: what the block shows by itself (size, proof of work,
//    timestamps, coinbase and coinstake placement, block signature, the
//    transactions, duplicates, signature operations, merkle root);
//  - VerifyBlockSignature, CheckCoinStakeTime: the two rules of a
//    proof-of-stake block it applies (the staker's signing is in
//    chain/stake/blocksig.h, the stake proof in chain/stake/kernel.h).
//
// Outcomes go to the caller's CValidationResult: a score for the sending
// peer, or the error mode for a failure of the node itself.
//
// It runs with cs_main held by the caller.
#pragma once

#include "core/primitives/block.h"

#include <cstddef>
#include <cstdint>

class CValidationResult;

static constexpr size_t MAX_BLOCK_SIZE = 1000000;
static constexpr size_t MAX_BLOCK_TX_COUNT = 1000000;
static constexpr unsigned int MAX_BLOCK_SIGOPS = 20000;
// How far a block time may run ahead of the network-adjusted time.
static constexpr int64_t MAX_BLOCK_FUTURE_DRIFT = 7200;
// Proof-of-work blocks dated after this are held to the minimum work allowed
// since the last checkpoint (ProcessBlock). CheckBlock tests the work hash of
// every proof-of-work block whatever its time.
static constexpr int64_t MIN_WORK_CHECK_TIME = 1414964233;

bool CheckBlock(const CBlock& block, CValidationResult& state, bool fCheckWork = true,
                bool fCheckMerkleRoot = true, bool fCheckSignature = true);

// A proof-of-work block: the signature is empty. A proof-of-stake block: the
// coinstake's second output is pay-to-public-key and the signature verifies
// against the block hash with that key.
bool VerifyBlockSignature(const CBlock& block);

// A coinstake's time must equal its block's time.
bool CheckCoinStakeTime(int64_t nTimeBlock, int64_t nTimeTx);
