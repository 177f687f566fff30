#include "chain/mining/minerfixture.h"

#include "chain/mining/blockcreate.h"
#include "chain/mining/blockcreate_getwork.h"
#include "chain/params/blockkind.h"
#include "chain/pool/walletiface.h"
#include "chain/rules/pow.h"
#include "chain/rules/retarget.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/coins.h"
#include "core/hash.h"
#include "core/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint256> TxIds(const CBlock& block) {
    std::vector<uint256> v;
    for (const CTransaction& tx : block.vtx)
        v.push_back(tx.GetHash());
    return v;
}

} // namespace

TEST(BlockAssemblyLimitsTest, OptionsAreClamped) {
    struct Case {
        const char* pszMax;
        const char* pszPriority;
        const char* pszMin;
        int64_t nMax, nPriority, nMin;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 250000, 17000, 0},
        {"500", nullptr, nullptr, 1000, 1000, 0},
        {"5000000", nullptr, nullptr, 999000, 17000, 0},
        {"20000", "50000", "30000", 20000, 20000, 20000},
        {"20000", "0", "100", 20000, 0, 100},
    };
    for (const Case& c : cases) {
        for (const auto& opt :
             {std::make_pair("-blockmaxsize", c.pszMax), std::make_pair("-blockprioritysize", c.pszPriority),
              std::make_pair("-blockminsize", c.pszMin)}) {
            if (opt.second)
                mapOptionValues[opt.first] = opt.second;
            else
                mapOptionValues.erase(opt.first);
        }
        const CBlockAssemblyLimits limits = GetBlockAssemblyLimits();
        EXPECT_EQ(limits.nMaxSize, c.nMax) << (c.pszMax ? c.pszMax : "default");
        EXPECT_EQ(limits.nPrioritySize, c.nPriority);
        EXPECT_EQ(limits.nMinSize, c.nMin);
    }
    mapOptionValues.erase("-blockmaxsize");
    mapOptionValues.erase("-blockprioritysize");
    mapOptionValues.erase("-blockminsize");
}

using BlockCreateTest = MinerChainTest;

TEST_F(BlockCreateTest, EmptyPoolGivesCoinbasePayingTheSubsidy) {
    BuildChain(100);
    const auto ptemplate = CreateNewBlock(scriptKey);
    ASSERT_TRUE(ptemplate);
    const CBlock& block = ptemplate->block;
    ASSERT_EQ(block.vtx.size(), 1u);
    const CTransaction& coinbase = block.vtx[0];
    EXPECT_TRUE(coinbase.IsCoinBaseTx());
    EXPECT_EQ(block.nVersion, 2);
    EXPECT_EQ(coinbase.nVersion, 1);
    // No time field, so no time: the coinbase equals its stored form.
    EXPECT_EQ(coinbase.nTime, 0u);
    EXPECT_EQ(coinbase.vout[0].nValue, GetProofOfWorkReward(101, 0));
    EXPECT_EQ(coinbase.vout[0].scriptPubKey, scriptKey);
    EXPECT_EQ(coinbase.vin[0].scriptSig, CScript() << OP_0 << OP_0);
    EXPECT_EQ(block.hashPrevBlock, chain->Tip()->GetBlockHash());
    EXPECT_EQ(block.nBits, ComputeNextTarget(chain->Tip()));
    EXPECT_EQ(block.nNonce, 0u);
    EXPECT_GT(block.GetBlockTime(), GetMedianTimePast(*chain->Tip()));
    EXPECT_EQ(nLastTemplateTx.load(), 0u);
    EXPECT_EQ(nLastTemplateSize.load(), 1000u);
    EXPECT_EQ(ptemplate->vFees, std::vector<int64_t>{0});
    EXPECT_EQ(ptemplate->vSigOpCounts,
              std::vector<int64_t>{static_cast<int64_t>(CountLegacySigOps(coinbase))});
}

// A: high priority, no fee. B: low priority (the first below the threshold,
// it turns the order to fees and still gets in). Then by fee: E before D; C
// pays nothing and stays out.
// Both kinds of template survive their stored form: the block read back
// from a disk stream holds the same transactions, and the coin records made
// from them are the ones the node made from the template.
TEST_F(BlockCreateTest, TemplatesEqualTheirStoredForm) {
    for (const int32_t nTip : {100, LAST_PROOF_OF_WORK_HEIGHT_MAINNET}) {
        SCOPED_TRACE(nTip);
        BuildChain(nTip);
        AddToPool(Spend(txFund, 6, 1000000, nTip < LAST_PROOF_OF_WORK_HEIGHT_MAINNET ? 1 : 2));
        const auto ptemplate = CreateNewBlock(scriptKey);
        const CBlock& block = ptemplate->block;
        ASSERT_EQ(block.vtx.size(), 2u);
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        ss << block;
        CBlock blockRead;
        ss >> blockRead;
        EXPECT_EQ(blockRead.vtx, block.vtx);
        for (size_t i = 0; i < block.vtx.size(); i++)
            EXPECT_TRUE(CCoins(blockRead.vtx[i], nTip + 1) == CCoins(block.vtx[i], nTip + 1)) << i;
        LOCK(mempool.cs);
        mempool.mapTransactions.clear();
        mempool.mapSpentOutpoints.clear();
    }
}

TEST_F(BlockCreateTest, ChoosesByPriorityThenFeeAndPaysTheFees) {
    BuildChain(100);
    const CTransaction txA = Spend(txFund, 0, 0);
    const CTransaction txB = Spend(txFund, 1, 1000000);
    const CTransaction txD = Spend(txFund, 2, 200000);
    const CTransaction txE = Spend(txFund, 3, 400000);
    const CTransaction txC = Spend(txFund, 4, 0);
    for (const CTransaction* ptx : {&txC, &txE, &txD, &txB, &txA})
        AddToPool(*ptx);

    const auto ptemplate = CreateNewBlock(scriptKey);
    const CBlock& block = ptemplate->block;
    const std::vector<uint256> vExpected = {block.vtx[0].GetHash(), txA.GetHash(), txB.GetHash(),
                                            txE.GetHash(), txD.GetHash()};
    EXPECT_EQ(TxIds(block), vExpected);
    EXPECT_EQ(ptemplate->vFees, (std::vector<int64_t>{-1600000, 0, 1000000, 400000, 200000}));
    EXPECT_EQ(block.vtx[0].vout[0].nValue, GetProofOfWorkReward(101, 1600000));
    EXPECT_EQ(nLastTemplateTx.load(), 4u);
    uint64_t nSize = 1000;
    for (size_t i = 1; i < block.vtx.size(); i++)
        nSize += block.vtx[i].SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION);
    EXPECT_EQ(nLastTemplateSize.load(), nSize);

    // The same pool with room for only two transactions.
    const size_t nRoom = 1000 + txA.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION) +
                         txB.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION) + 1;
    SetOption("-blockmaxsize", std::to_string(nRoom));
    const auto psmall = CreateNewBlock(scriptKey);
    EXPECT_EQ(TxIds(psmall->block),
              (std::vector<uint256>{psmall->block.vtx[0].GetHash(), txA.GetHash(), txB.GetHash()}));
    EXPECT_LT(nLastTemplateSize.load(), nRoom);

    // Fee order from the start: C and the free A stay out.
    SetOption("-blockmaxsize", "250000");
    SetOption("-blockprioritysize", "0");
    const auto pfee = CreateNewBlock(scriptKey);
    EXPECT_EQ(TxIds(pfee->block), (std::vector<uint256>{pfee->block.vtx[0].GetHash(), txB.GetHash(),
                                                        txE.GetHash(), txD.GetHash()}));
}

// A child comes right after its parent; a transaction with an input nobody
// has is left out, also when its other input is a pool transaction.
TEST_F(BlockCreateTest, ChildFollowsItsParentAndUnfundedTransactionsStayOut) {
    BuildChain(100);
    const CTransaction txParent = Spend(txFund, 5, 2000000);
    const CTransaction txChild = Spend(txParent, 0, 5000000);
    const CTransaction txOther = Spend(txFund, 6, 3000000);
    CTransaction txHalfFunded;
    txHalfFunded.SetVersion(1);
    txHalfFunded.vin.emplace_back(txOther.GetHash(), 0);
    txHalfFunded.vin.emplace_back(GetRandomHash(), 0);
    txHalfFunded.vout.emplace_back(COIN, scriptKey);
    SetOption("-blockprioritysize", "0");
    for (const CTransaction* ptx :
         {&txChild, static_cast<const CTransaction*>(&txHalfFunded), &txParent, &txOther})
        AddToPool(*ptx);

    const auto ptemplate = CreateNewBlock(scriptKey);
    // By fee: the child pays most but waits; the other payer comes before
    // the parent, and the child joins as soon as its parent is in. The
    // half-funded one waits for the other payer but is never listed.
    EXPECT_EQ(TxIds(ptemplate->block),
              (std::vector<uint256>{ptemplate->block.vtx[0].GetHash(), txOther.GetHash(), txParent.GetHash(),
                                    txChild.GetHash()}));
}

// A transaction whose priority is exactly the threshold turns the order to
// fees: it is still taken, but a free one after it is not. One unit more and
// the free one comes in at the switch.
TEST_F(BlockCreateTest, PriorityAtTheThresholdSwitchesToFeeOrder) {
    const int32_t nTip = 1000;
    for (const int64_t nExtra : {0, 1}) {
        BuildChain(nTip);
        CTransaction txFund2;
        txFund2.SetVersion(1);
        txFund2.vin.emplace_back(GetRandomHash(), 0);
        txFund2.vout.emplace_back(static_cast<int64_t>(BLOCK_ASSEMBLY_FREE_PRIORITY) + nExtra, scriptKey);
        txFund2.vout.emplace_back(COIN, scriptKey);
        const CTransaction txAtThreshold = Spend(txFund2, 0, 0);
        const CTransaction txFree = Spend(txFund2, 1, 0);
        // An age equal to the size makes the priority the value itself.
        const int nSize = static_cast<int>(txAtThreshold.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION));
        pcoinsChainTip->SetCoins(txFund2.GetHash(), CCoins(txFund2, nTip - nSize + 1));
        AddToPool(txAtThreshold);
        AddToPool(txFree);

        const auto ptemplate = CreateNewBlock(scriptKey);
        std::vector<uint256> vExpected = {ptemplate->block.vtx[0].GetHash(), txAtThreshold.GetHash()};
        if (nExtra) vExpected.push_back(txFree.GetHash());
        EXPECT_EQ(TxIds(ptemplate->block), vExpected) << nExtra;
        LOCK(mempool.cs);
        mempool.mapTransactions.clear();
        mempool.mapSpentOutpoints.clear();
    }
}

TEST_F(BlockCreateTest, ProofOfWorkTemplateLeavesOutTimedTransactions) {
    BuildChain(100);
    const CTransaction txTimed = Spend(txFund, 1, 1000000, 2);
    const CTransaction txPlain = Spend(txFund, 6, 1000000, 1);
    AddToPool(txTimed);
    AddToPool(txPlain);
    const auto ptemplate = CreateNewBlock(scriptKey);
    EXPECT_EQ(TxIds(ptemplate->block),
              (std::vector<uint256>{ptemplate->block.vtx[0].GetHash(), txPlain.GetHash()}));
}

TEST_F(BlockCreateTest, AtTheSwitchHeightTheTemplateIsProofOfStake) {
    BuildChain(LAST_PROOF_OF_WORK_HEIGHT_MAINNET);
    const CTransaction txOld = Spend(txFund, 1, 1000000, 1);
    const CTransaction txLater = Spend(txFund, 6, 1000000, 2, 3600);
    const CTransaction txGood = Spend(txFund, 7, 1000000, 2);
    for (const CTransaction* ptx : {&txOld, &txLater, &txGood})
        AddToPool(*ptx);

    const auto ptemplate = CreateNewBlock(scriptKey);
    const CBlock& block = ptemplate->block;
    EXPECT_EQ(block.nVersion, CURRENT_BLOCK_VERSION);
    EXPECT_EQ(block.vtx[0].nVersion, 2);
    EXPECT_TRUE(block.vtx[0].vout[0].IsBlank());
    EXPECT_EQ(TxIds(block), (std::vector<uint256>{block.vtx[0].GetHash(), txGood.GetHash()}));
    EXPECT_EQ(ptemplate->vFees[0], -1000000);
    EXPECT_EQ(block.nBits, ComputeNextTarget(chain->Tip()));

    // One block earlier it is still proof of work.
    BuildChain(LAST_PROOF_OF_WORK_HEIGHT_MAINNET - 1);
    EXPECT_FALSE(CreateNewBlock(scriptKey)->block.vtx[0].vout[0].IsBlank());
}

TEST_F(BlockCreateTest, ReservedKeyPaysTheCoinbaseAndNoKeyGivesNoTemplate) {
    BuildChain(100);
    CKeyPoolWallet wallet;
    {
        CReserveKey reservekey(wallet);
        EXPECT_FALSE(CreateNewBlockForReservedKey(reservekey));
    }
    wallet.vPool.push_back(key.GetPubKey());
    CReserveKey reservekey(wallet);
    const auto ptemplate = CreateNewBlockForReservedKey(reservekey);
    ASSERT_TRUE(ptemplate);
    EXPECT_EQ(ptemplate->block.vtx[0].vout[0].scriptPubKey, scriptKey);
}

TEST(ReserveKeyTest, ReservesOnceKeepsOrGivesBack) {
    CKeyPoolWallet wallet;
    CKey key1, key2;
    key1.GenerateNew(true);
    key2.GenerateNew(true);
    wallet.vPool = {key1.GetPubKey(), key2.GetPubKey()};
    {
        CReserveKey reservekey(wallet);
        CPubKey pubkey;
        ASSERT_TRUE(reservekey.GetReservedKey(pubkey));
        EXPECT_EQ(pubkey, key1.GetPubKey());
        ASSERT_TRUE(reservekey.GetReservedKey(pubkey));
        EXPECT_EQ(pubkey, key1.GetPubKey()); // still the same reservation
        reservekey.KeepKey();
        EXPECT_EQ(wallet.vKept, std::vector<int64_t>{1});
        ASSERT_TRUE(reservekey.GetReservedKey(pubkey));
        EXPECT_EQ(pubkey, key2.GetPubKey());
    }
    // The unkept second key went back when the reservation ended.
    EXPECT_EQ(wallet.vReturned, std::vector<int64_t>{2});
    EXPECT_EQ(wallet.vPool, std::vector<CPubKey>{key2.GetPubKey()});

    // An entry without a usable key is handed back and reads as no key.
    CKeyPoolWallet walletBad;
    walletBad.vPool = {CPubKey()};
    CReserveKey reservekeyBad(walletBad);
    CPubKey pubkey;
    EXPECT_FALSE(reservekeyBad.GetReservedKey(pubkey));
    EXPECT_EQ(walletBad.vReturned, std::vector<int64_t>{1});
}

TEST(BumpExtraNonceTest, HeightAndExtraNonceLeadTheCoinbaseScript) {
    testchain::CTestChain chain;
    chain.nFirstHeight = 4;
    chain.Extend(13, 60, 0x1e0fffff); // heights 4 .. 16
    CBlock block;
    block.vtx.resize(1);
    block.vtx[0].vin.resize(1);
    block.hashPrevBlock = GetRandomHash();

    const CScript scriptFlagsBefore = scriptCoinbaseFlags;
    scriptCoinbaseFlags = CScript() << std::vector<unsigned char>{'/', 'P', '2', 'S', 'H', '/'};
    uint32_t nExtraNonce = 7;
    BumpExtraNonce(block, chain.At(0), nExtraNonce); // new predecessor: from 1 again
    EXPECT_EQ(nExtraNonce, 1u);
    EXPECT_EQ(block.vtx[0].vin[0].scriptSig,
              (CScript() << OP_5 << std::vector<unsigned char>{1}) + scriptCoinbaseFlags);
    EXPECT_EQ(block.hashMerkleRoot, block.vtx[0].GetHash());

    BumpExtraNonce(block, chain.At(12), nExtraNonce); // same predecessor: counts on
    EXPECT_EQ(nExtraNonce, 2u);
    const CScript& script = block.vtx[0].vin[0].scriptSig;
    ASSERT_GE(script.size(), 2u);
    EXPECT_EQ(script[0], 0x01);
    EXPECT_EQ(script[1], 0x11);
    EXPECT_EQ(block.hashMerkleRoot, block.vtx[0].GetHash());
    scriptCoinbaseFlags = scriptFlagsBefore;
}

TEST(WorkBuffersTest, LayoutAndMidstate) {
    // One compression of the padded message "abc" from the initial state is
    // the whole digest of "abc".
    unsigned char chunk[64] = {'a', 'b', 'c', 0x80};
    chunk[63] = 24;
    uint32_t input[16];
    for (int i = 0; i < 16; i++) // word-reversed, as the work buffers hold it
        input[i] = (uint32_t{chunk[4 * i]} << 24) | (uint32_t{chunk[4 * i + 1]} << 16) |
                   (uint32_t{chunk[4 * i + 2]} << 8) | chunk[4 * i + 3];
    const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint32_t state[8];
    ComputeSha256Midstate(state, input, init);
    const uint32_t expected[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                  0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(state[i], expected[i]) << i;

    CBlockHead header;
    header.nVersion = 2;
    header.hashPrevBlock = GetRandomHash();
    header.hashMerkleRoot = GetRandomHash();
    header.nTime = 1400000000;
    header.nBits = 0x1e0fffff;
    header.nNonce = 0x01020304;
    unsigned char midstate[32], data[128], hash1[64];
    FormatWorkBuffers(header, midstate, data, hash1);
    const auto bytes = header.HeaderBytes();
    for (size_t i = 0; i < 128; i++) {
        const unsigned char chWant = i < 80     ? bytes[i]
                                     : i == 80  ? 0x80
                                     : i == 126 ? 0x02
                                     : i == 127 ? 0x80
                                                : 0;
        EXPECT_EQ(data[(i & ~size_t{3}) + 3 - (i & 3)], chWant) << i;
    }
    for (size_t i = 0; i < 64; i++) {
        const unsigned char chWant = i == 32 ? 0x80 : i == 62 ? 0x01 : 0;
        EXPECT_EQ(hash1[(i & ~size_t{3}) + 3 - (i & 3)], chWant) << i;
    }
    // Finishing from the midstate with the header's last 16 bytes and the
    // padding gives the header's single SHA-256.
    uint32_t mid[8];
    std::memcpy(mid, midstate, 32);
    uint32_t tail[16];
    std::memcpy(tail, data + 64, 64);
    uint32_t final[8];
    ComputeSha256Midstate(final, tail, mid);
    unsigned char digest[32];
    Sha256(bytes.data(), bytes.size(), digest);
    for (int i = 0; i < 8; i++) {
        const uint32_t nWant = (uint32_t{digest[4 * i]} << 24) | (uint32_t{digest[4 * i + 1]} << 16) |
                               (uint32_t{digest[4 * i + 2]} << 8) | digest[4 * i + 3];
        EXPECT_EQ(final[i], nWant) << i;
    }
}
