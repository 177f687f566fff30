// Announced and requested items: the request test, the answering of queued
// "getdata" items, and the "inv", "getdata", "getblocks", "getheaders" and
// "block" handlers.
#include "net/blockdownload.h"

#include "chain/blockprocess.h"
#include "chain/orphanblocks.h"
#include "chain/pool/mempool.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/checkpoints.h"
#include "chain/rules/txcheck.h"
#include "chain/stake/coinage.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coins.h"
#include "chain/storage/coinsview.h"
#include "core/primitives/block.h"
#include "core/settings.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "net/bloom.h"
#include "net/merkleblock.h"
#include "net/msgprocess_handlers.h"
#include "net/orphantx.h"
#include "net/peer.h"
#include "net/relay.h"

#include <boost/thread/thread.hpp>

#include <vector>

namespace {

// The log text of an item from a peer, whose type may be one we do not know
// (CInv::ToString throws for those).
std::string ItemText(const CInv& inv) {
    if (inv.HasKnownType()) return inv.ToString();
    return FormatString("type%d %s", inv.type, inv.hash.ToHex().c_str());
}

// Reads a "getblocks" or "getheaders" request.
void ReadLocatorRequest(CDataStream& vRecv, CChainLocator& locator, uint256& hashStop) {
    locator.UnserializeFromStream(vRecv);
    vRecv >> hashStop;
}

// Answers one block or filtered-block item.
void ServeBlock(CPeerNode* pfrom, const CInv& inv) {
    const BlockIndexMap::const_iterator mi = mapBlockIndex.find(inv.hash);
    if (mi == mapBlockIndex.end()) return;
    const CBlockIndexNode* pindex = mi->second;

    // No side chain below the last hard checkpoint is served: it could only
    // lead a peer astray.
    const CBlockIndexNode* pcheckpoint = Checkpoints::FindLastKnownCheckpoint(mapBlockIndex);
    if (pcheckpoint && pindex->nHeight < pcheckpoint->nHeight && !pindex->pnext && pindex != pindexChainTip) {
        pfrom->logLimiter.Printf(
            "ProcessGetData(): ignoring request for old block that isn't in the main chain\n");
        return;
    }

    CBlock block;
    // An unreadable block is answered like an unknown one (the read logs why).
    if (!ReadBlockFromDisk(block, pindex)) return;
    if (inv.type == INV_BLOCK) {
        pfrom->PushMessage("block", block);
    } else {
        LOCK(pfrom->cs_filter);
        // A peer that never loaded a filter has the default one, which
        // matches everything.
        CPeerBloomFilter filterDefault;
        CPeerTxFilter& filter = pfrom->pBloomFilter ? *pfrom->pBloomFilter : filterDefault;
        const CFilteredBlock merkleBlock(block, filter);
        pfrom->PushMessage("merkleblock", merkleBlock);
        // The peer cannot ask for matched transactions it does not have, so
        // send them along.
        for (const auto& match : merkleBlock.vMatchedTransactions) {
            bool fKnown = false;
            {
                LOCK(pfrom->cs_inventory);
                fKnown = pfrom->setKnownInventory.count(CInv(INV_TX, match.second)) != 0;
            }
            if (!fKnown) pfrom->PushMessage("tx", block.vtx[match.first]);
        }
    }

    // Trigger the peer to ask for the next batch of inventory.
    if (inv.hash == pfrom->hashGetBlocksContinue) {
        const std::vector<CInv> vInv(1, CInv(INV_BLOCK, hashBestChain));
        pfrom->PushMessage("inv", vInv);
        pfrom->hashGetBlocksContinue.SetNull();
    }
}

// Answers one transaction item; false when neither the relay map nor the
// memory pool has it.
bool ServeTransaction(CPeerNode* pfrom, const CInv& inv) {
    {
        LOCK(cs_mapRelay);
        const std::map<CInv, CDataStream>::const_iterator mi = mapRelay.find(inv);
        if (mi != mapRelay.end()) {
            pfrom->PushMessage(inv.GetCommand(), mi->second);
            return true;
        }
    }
    LOCK(mempool.cs);
    const std::map<uint256, CTransaction>::const_iterator mi = mempool.mapTransactions.find(inv.hash);
    if (mi == mempool.mapTransactions.end()) return false;
    CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ss.reserve(1000);
    ss << mi->second;
    pfrom->PushMessage("tx", ss);
    return true;
}

} // namespace

void CPeerBlockSender::RequestBlocksFrom(CBlockIndexNode* pindexBegin, const uint256& hashEnd) {
    pnode->RequestBlocksFrom(pindexBegin, hashEnd);
}

void CPeerBlockSender::ScheduleRequest(const CInv& inv) {
    pnode->ScheduleRequest(inv);
}

uint256 OrphanChainRootOf(const uint256& hashOrphan) {
    // A stand-in whose predecessor is the orphan: the walk from it ends at the
    // earliest orphan of that chain, never at the stand-in itself.
    CBlock blockAfter;
    blockAfter.hashPrevBlock = hashOrphan;
    return GetOrphanChainRootHash(blockAfter);
}

bool AlreadyHaveItem(const CInv& inv) {
    switch (inv.type) {
    case INV_TX: {
        if (mempool.ContainsTx(inv.hash)) return true;
        if (mapOrphanTxByHash.count(inv.hash)) return true;
        if (!pcoinsChainTip) return false;
        CCoins coins;
        return pcoinsChainTip->LookupCoins(inv.hash, coins) && !coins.IsFullySpent();
    }
    case INV_BLOCK:
        return mapBlockIndex.count(inv.hash) != 0 || orphanBlocks.Have(inv.hash);
    default:
        // Never asked for.
        return true;
    }
}

void ProcessGetData(CPeerNode* pfrom) {
    std::deque<CInv>::iterator it = pfrom->vGetDataQueue.begin();
    std::vector<CInv> vNotFound;

    while (it != pfrom->vGetDataQueue.end()) {
        // Don't bother if the send buffer is too full to respond anyway.
        if (pfrom->nSendSize >= SendBufferLimit()) break;
        // The block last served has not left the send queue yet.
        if (pfrom->nBytesSent.load() < BYTES_PER_BLOCK_REQUEST * pfrom->nBlocksRequested) break;

        boost::this_thread::interruption_point();
        const CInv inv = *it;
        ++it;

        const bool fBlock = inv.type == INV_BLOCK || inv.type == INV_FILTERED_BLOCK;
        if (fBlock) {
            pfrom->nBlocksRequested++;
            ServeBlock(pfrom, inv);
        } else if (inv.type == INV_TX) {
            if (!ServeTransaction(pfrom, inv)) vNotFound.push_back(inv);
        }

        // Track requests for our own transactions and blocks.
        CountInventoryRequestInWallets(inv.hash);

        // One block per call.
        if (fBlock) break;
    }

    pfrom->vGetDataQueue.erase(pfrom->vGetDataQueue.begin(), it);

    // Let the peer know that we didn't find what it asked for, so it does
    // not have to wait around forever.
    if (!vNotFound.empty()) pfrom->PushMessage("notfound", vNotFound);
}

HandlerResult HandleInv(CPeerNode* pfrom, CDataStream& vRecv) {
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INV_ITEMS) {
        pfrom->Misbehaving(20);
        pfrom->logLimiter.Error("message inv size() = %u", static_cast<unsigned int>(vInv.size()));
        return HandlerResult::FAILED;
    }

    // Only the last block item of a message forces a continued download.
    size_t nLastBlock = vInv.size();
    for (size_t nInv = vInv.size(); nInv > 0; nInv--) {
        if (vInv[nInv - 1].type == INV_BLOCK) {
            nLastBlock = nInv - 1;
            break;
        }
    }

    const bool fLoadingBlocks = fImporting || fReindexing;
    for (size_t nInv = 0; nInv < vInv.size(); nInv++) {
        const CInv& inv = vInv[nInv];
        boost::this_thread::interruption_point();
        pfrom->AddInventoryKnown(inv);

        const bool fAlreadyHave = AlreadyHaveItem(inv);
        if (logDebug)
            DebugLogPrintf("  got inventory: %s  %s\n", ItemText(inv).c_str(), fAlreadyHave ? "have" : "new");

        if (!fAlreadyHave) {
            if (!fLoadingBlocks) pfrom->ScheduleRequest(inv);
        } else if (inv.type == INV_BLOCK && orphanBlocks.Have(inv.hash)) {
            // Ask for what leads up to the orphan chain.
            pfrom->RequestBlocksFrom(pindexChainTip, OrphanChainRootOf(inv.hash));
        } else if (nInv == nLastBlock) {
            // The peer answered "getblocks" with blocks we already have (a long
            // side chain): go on from the last of them.
            const BlockIndexMap::const_iterator mi = mapBlockIndex.find(inv.hash);
            if (mi != mapBlockIndex.end()) {
                pfrom->RequestBlocksFrom(mi->second, uint256());
                if (logDebug) DebugLogPrintf("force request: %s\n", ItemText(inv).c_str());
            }
        }

        // Track requests for our own transactions and blocks.
        CountInventoryRequestInWallets(inv.hash);
    }
    return HandlerResult::CONTINUE;
}

HandlerResult HandleGetData(CPeerNode* pfrom, CDataStream& vRecv) {
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INV_ITEMS) {
        pfrom->Misbehaving(20);
        pfrom->logLimiter.Error("message getdata size() = %u", static_cast<unsigned int>(vInv.size()));
        return HandlerResult::FAILED;
    }

    if (vInv.size() != 1 || logDebugNet)
        DebugLogPrintf("received getdata (%u invsz)\n", static_cast<unsigned int>(vInv.size()));
    if (vInv.size() == 1 || (logDebugNet && !vInv.empty()))
        DebugLogPrintf("received getdata for: %s\n", ItemText(vInv.front()).c_str());

    pfrom->vGetDataQueue.insert(pfrom->vGetDataQueue.end(), vInv.begin(), vInv.end());
    ProcessGetData(pfrom);
    return HandlerResult::CONTINUE;
}

HandlerResult HandleGetBlocks(CPeerNode* pfrom, CDataStream& vRecv) {
    CChainLocator locator;
    uint256 hashStop;
    ReadLocatorRequest(vRecv, locator, hashStop);

    // Start after the last block of ours the locator names.
    CBlockIndexNode* pindex = locator.FindForkIndex();
    if (pindex) pindex = pindex->pnext;

    int nLimit = GETBLOCKS_ANSWER_LIMIT;
    pfrom->logLimiter.Printf("getblocks %d to %s limit %d\n", pindex ? pindex->nHeight : -1,
                             hashStop.ToHex().c_str(), nLimit);
    for (; pindex; pindex = pindex->pnext) {
        const uint256& hash = pindex->GetBlockHash();
        if (hash == hashStop) {
            pfrom->logLimiter.Printf("  getblocks stopping at %d %s\n", pindex->nHeight,
                                     hash.ToHex().c_str());
            // Tell a downloading peer of the tip when the blocks up to it
            // cannot yet fail its stake-age checks.
            if (hashStop != hashBestChain && pindexChainTip &&
                pindex->GetBlockTime() + nMinStakeAge > pindexChainTip->GetBlockTime())
                pfrom->PushInventory(CInv(INV_BLOCK, hashBestChain));
            break;
        }
        pfrom->PushInventory(CInv(INV_BLOCK, hash));
        if (--nLimit <= 0) {
            // When this block is requested, we'll send an inv that'll make
            // the peer ask for the next batch.
            pfrom->logLimiter.Printf("  getblocks stopping at limit %d %s\n", pindex->nHeight,
                                     hash.ToHex().c_str());
            pfrom->hashGetBlocksContinue = hash;
            break;
        }
    }
    return HandlerResult::CONTINUE;
}

HandlerResult HandleGetHeaders(CPeerNode* pfrom, CDataStream& vRecv) {
    CChainLocator locator;
    uint256 hashStop;
    ReadLocatorRequest(vRecv, locator, hashStop);

    CBlockIndexNode* pindex = nullptr;
    if (locator.IsEmpty()) {
        // The peer asks for exactly the block hashStop.
        const BlockIndexMap::const_iterator mi = mapBlockIndex.find(hashStop);
        if (mi == mapBlockIndex.end()) return HandlerResult::DONE;
        pindex = mi->second;
    } else {
        pindex = locator.FindForkIndex();
        if (pindex) pindex = pindex->pnext;
    }

    pfrom->logLimiter.Printf("getheaders %d to %s\n", pindex ? pindex->nHeight : -1,
                             hashStop.ToHex().c_str());
    std::vector<CBlock> vHeaders;
    int nLimit = GETHEADERS_ANSWER_LIMIT;
    for (; pindex; pindex = pindex->pnext) {
        CBlock header;
        static_cast<CBlockHead&>(header) = pindex->GetBlockHeader();
        vHeaders.push_back(header);
        if (--nLimit <= 0 || pindex->GetBlockHash() == hashStop) break;
    }
    pfrom->PushMessage("headers", vHeaders);
    return HandlerResult::CONTINUE;
}

HandlerResult HandleBlock(CPeerNode* pfrom, CDataStream& vRecv) {
    // Blocks from the files come first; the peer's are asked for again later.
    if (fImporting || fReindexing) return HandlerResult::CONTINUE;

    CBlock block;
    vRecv >> block;
    const uint256 hashBlock = block.GetHash();
    if (logDebug) DebugLogPrintf("received block %s\n", hashBlock.ToHex().c_str());

    const CInv inv(INV_BLOCK, hashBlock);
    pfrom->AddInventoryKnown(inv);

    CValidationResult state;
    CPeerBlockSender sender(pfrom);
    if (ProcessBlock(state, &sender, block) || state.CorruptionPossible()) mapAlreadyRequested.erase(inv);
    int nDoS = 0;
    if (state.IsInvalid(nDoS) && nDoS > 0) pfrom->Misbehaving(nDoS);
    return HandlerResult::CONTINUE;
}
