// Wallet transactions made to order for the history models' tests and
// benchmarks: every kind of line the history shows, placed at a chosen depth
// of the current main chain without a block of their own (the merkle branch
// taken as checked), spending made-up foreign outputs or the wallet's own
// earlier ones. Nothing here is checked by the chain rules; the chain must be
// at least as high as the deepest depth asked for.
#pragma once

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/hash.h"
#include "core/primitives/transaction.h"
#include "core/script/standard.h"
#include "core/sync.h"
#include "core/util/money.h"
#include "wallet/wallet.h"
#include "wallet/wallettx.h"

#include <cstdint>
#include <string>
#include <vector>

namespace history {

// Puts the transaction into the main-chain block nDepth deep; nDepth 0 or
// less leaves it in no block (depth 0 in the memory pool, else -1).
inline void PlaceAtDepth(CMerkleBranchTx& wtx, int nDepth) {
    LOCK(cs_main);
    wtx.vMerkleBranch.clear();
    if (nDepth <= 0) {
        wtx.hashBlock.SetNull();
        wtx.nIndex = -1;
        wtx.fMerkleVerified = false;
        return;
    }
    const CBlockIndexNode* pindex = GetBlockIndexAtHeight(nBestHeight - nDepth + 1);
    wtx.hashBlock = pindex ? pindex->GetBlockHash() : uint256();
    wtx.nIndex = 0;
    wtx.fMerkleVerified = true;
}

class CHistoryMaker {
public:
    // The kinds Mixed() cycles through.
    enum Kind { Received, Sent, ToSelf, Mixed, Coinbase, Coinstake, KindCount };

    explicit CHistoryMaker(CWallet& walletIn, int nOwnKeys = 8) : wallet(walletIn) {
        for (int i = 0; i < nOwnKeys; i++)
            vOwnScripts.push_back(GetScriptForDestination(wallet.GenerateNewKey().GetID()));
    }

    // A foreign output nobody holds, new on every call.
    COutPoint ForeignOutPoint() {
        return COutPoint(DoubleSha256("foreign prevout " + std::to_string(nNext++)), 0);
    }
    // Pays to someone else, one script per seed.
    static CScript ForeignScript(const std::string& strSeed = "outsider") {
        return GetScriptForDestination(CKeyID(Sha256Ripemd160(strSeed)));
    }
    // Pays to one of the wallet's keys (not in the address book: change).
    const CScript& OwnScript(size_t n = 0) const { return vOwnScripts[n % vOwnScripts.size()]; }

    // The transaction as a wallet transaction at nDepth, received at
    // nTimeReceived (shown at that time), put into mapWallet without a
    // notice or a file write; an earlier one of the same hash is replaced.
    CWalletTx& Add(const CTransaction& tx, int nDepth, unsigned int nTimeReceived = 1400000000) {
        CWalletTx wtx(&wallet, tx);
        PlaceAtDepth(wtx, nDepth);
        wtx.nTimeReceived = nTimeReceived;
        LOCK(wallet.cs_wallet);
        CWalletTx& wtxIn = wallet.mapWallet[tx.GetHash()] = wtx;
        wtxIn.BindWallet(&wallet);
        return wtxIn;
    }

    // A transaction spending vPrevouts into vout.
    CTransaction NewTx(const std::vector<COutPoint>& vPrevouts, const std::vector<CTxOut>& vout) {
        CTransaction tx;
        tx.nTime = 1400000000 + nNext++;
        for (const COutPoint& prevout : vPrevouts)
            tx.vin.push_back(CTxIn(prevout, CScript() << OP_1));
        tx.vout = vout;
        return tx;
    }

    // From an outsider, nValue to the wallet.
    CWalletTx& AddReceived(int64_t nValue, int nDepth) {
        return Add(NewTx({ForeignOutPoint()}, {CTxOut(nValue, OwnScript(nNext))}), nDepth);
    }
    // Spends output 0 of the wallet transaction wtxFrom: nPaid to an
    // outsider, the rest less nFee back as change.
    CWalletTx& AddSent(const CWalletTx& wtxFrom, int64_t nPaid, int64_t nFee, int nDepth) {
        const int64_t nChange = wtxFrom.vout[0].nValue - nPaid - nFee;
        return Add(NewTx({COutPoint(wtxFrom.GetHash(), 0)},
                         {CTxOut(nPaid, ForeignScript()), CTxOut(nChange, OwnScript(nNext))}),
                   nDepth);
    }
    // A coinbase paying nValue to the wallet.
    CWalletTx& AddCoinbase(int64_t nValue, int nDepth) {
        CTransaction tx = NewTx({COutPoint()}, {CTxOut(nValue, OwnScript(nNext))});
        tx.vin[0].scriptSig = CScript() << static_cast<int64_t>(nNext++);
        return Add(tx, nDepth);
    }
    // A coinstake of output 0 of wtxFrom paying vout after the blank marker.
    CWalletTx& AddCoinstake(const CWalletTx& wtxFrom, std::vector<CTxOut> vout, int nDepth) {
        vout.insert(vout.begin(), CTxOut(0, CScript()));
        return Add(NewTx({COutPoint(wtxFrom.GetHash(), 0)}, vout), nDepth);
    }

    // nCount transactions cycling through the kinds, at depths spread over
    // 0 (memory pool) to nMaxDepth; what Sent, ToSelf, Mixed and Coinstake
    // spend comes from earlier receipts.
    void AddMixed(int nCount, int nMaxDepth) {
        for (int i = 0; i < nCount; i++) {
            const int nDepth = i % (nMaxDepth + 1);
            switch (i % KindCount) {
            case Received:
                vReceipts.push_back(AddReceived(5 * COIN + i, nDepth).GetHash());
                break;
            case Sent:
                AddSent(Receipt(i), COIN, COIN / 100, nDepth);
                break;
            case ToSelf:
                Add(NewTx({COutPoint(Receipt(i).GetHash(), 0)}, {CTxOut(4 * COIN, OwnScript(i))}), nDepth);
                break;
            case Mixed:
                Add(NewTx({COutPoint(Receipt(i).GetHash(), 0), ForeignOutPoint()},
                          {CTxOut(6 * COIN, ForeignScript())}),
                    nDepth);
                break;
            case Coinbase:
                AddCoinbase(3 * COIN, nDepth > 0 ? nDepth : 1);
                break;
            case Coinstake:
                AddCoinstake(Receipt(i), {CTxOut(6 * COIN, OwnScript(i))}, nDepth > 0 ? nDepth : 1);
                break;
            }
        }
    }

private:
    // One of the receipts made so far that the wallet still holds.
    const CWalletTx& Receipt(int i) {
        LOCK(wallet.cs_wallet);
        for (size_t n = 0; n < vReceipts.size(); n++) {
            const auto mi = wallet.mapWallet.find(vReceipts[(static_cast<size_t>(i) + n) % vReceipts.size()]);
            if (mi != wallet.mapWallet.end()) return mi->second;
        }
        const CWalletTx& wtx = AddReceived(5 * COIN, 1);
        vReceipts.push_back(wtx.GetHash());
        return wtx;
    }

    CWallet& wallet;
    std::vector<CScript> vOwnScripts;
    std::vector<uint256> vReceipts;
    uint64_t nNext = 0;
};

} // namespace history
