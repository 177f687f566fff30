// Transactions with the proof that a block holds them, and the lookup of any
// transaction by identifier.
//
//  - CMerkleBranchTx: a transaction with its block's hash, its merkle branch
//    and its index in the block; it tells how deep the transaction is buried
//    and whether a generated output has matured. The wallet's transactions
//    derive from it;
//  - CTxPoolLookup: the two questions the depth and the lookup ask of the
//    memory pool, which registers itself;
//  - GetTransaction: finds a transaction in the memory pool, through the
//    transaction index or, slowly, in the block files.
//
// The depth operations read the block index, so callers hold cs_main.
#pragma once

#include "core/primitives/transaction.h"
#include "core/serialize.h"
#include "core/uint256.h"

#include <cstdint>
#include <vector>

class CBlock;
class CBlockIndexNode;
class CTxDiskPos;

// Coinbase and coinstake outputs count as mature for the wallet this deep:
// the 50 blocks consensus asks for and a margin of 20.
static constexpr int WALLET_MATURITY_DEPTH = 70;

class CMerkleBranchTx : public CTransaction {
public:
    // The block that holds the transaction; 0 when none.
    uint256 hashBlock;
    // From the transaction's identifier to the block's merkle root.
    std::vector<uint256> vMerkleBranch;
    // Position in the block; -1 when not found there.
    int32_t nIndex = -1;
    // Memory only: the branch was checked against the block's merkle root.
    mutable bool fMerkleVerified = false;

    CMerkleBranchTx() = default;
    explicit CMerkleBranchTx(const CTransaction& tx) : CTransaction(tx) {}

    // Finds the transaction in pblock (without one, in the block that the tip
    // coin view's height names) and stores that block's hash, the index and
    // the branch. Returns the depth in the main chain: 0 when not found or
    // the block is off the main chain.
    int SetMerkleBranch(const CBlock* pblock = nullptr);

    // Confirmations: 0 unless the block is known, on the main chain and the
    // branch leads to its merkle root (checked once). pindexRet receives the
    // block's entry when the result is positive.
    int GetDepthInChainUnchecked(CBlockIndexNode*& pindexRet) const;
    int GetDepthInChainUnchecked() const;
    // Confirmations; 0 when only the memory pool holds it; -1 when neither the
    // main chain nor the pool does (a conflict).
    int GetChainDepth(CBlockIndexNode*& pindexRet) const;
    int GetChainDepth() const;
    // For a coinbase or coinstake the blocks still missing to
    // WALLET_MATURITY_DEPTH; 0 for any other transaction.
    int GetBlocksUntilMature() const;

    // The transaction in its own layout, then hashBlock, the branch and
    // nIndex.
    template <typename Stream> void Serialize(Stream& s) const {
        CTransaction::Serialize(s);
        s << hashBlock << vMerkleBranch << nIndex;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        CTransaction::Unserialize(s);
        s >> hashBlock >> vMerkleBranch >> nIndex;
        fMerkleVerified = false;
    }
};

// What the merkle-branch depth and the transaction lookup ask of the memory
// pool; each call takes the pool's own lock.
class CTxPoolLookup {
public:
    virtual ~CTxPoolLookup() = default;
    virtual bool ContainsTx(const uint256& hash) const = 0;
    // A copy of the pool's transaction; false when the pool lacks it.
    virtual bool LookupTx(const uint256& hash, CTransaction& tx) const = 0;
};

// The memory pool registers itself here (null to withdraw); until then the
// pool counts as empty. Returns the one registered before.
const CTxPoolLookup* SetTransactionPoolLookup(const CTxPoolLookup* pool);

// Whether the block-tree database keeps the transaction index ("-txindex",
// on by default); set when the chain is loaded or initialized.
extern bool fTransactionIndex;

// Reads the transaction stored at pos (its block's header, then the
// transaction at its offset), checked against hash; hashBlock becomes the
// block's hash. Failures are logged as "<pszFunction>() : deserialize or I/O
// error" or "<pszFunction>() : txid mismatch".
bool ReadTransactionAtPosition(const CTxDiskPos& pos, const uint256& hash, CTransaction& txOut,
                               uint256& hashBlock, const char* pszFunction);

// Finds transaction hash: in the memory pool (hashBlock left as it was),
// through the transaction index, or, with fAllowSlow, in the block that the
// tip coin view's height names. The last way cannot find a transaction whose
// outputs are all spent. Takes cs_main.
bool GetTransaction(const uint256& hash, CTransaction& txOut, uint256& hashBlock, bool fAllowSlow);
