/*
 * Checks the mining commands on two kinds of chain. WorkCommandTest uses index entries without
 * blocks, so tip height, pool and peers can be set at will to test hand-outs, caches and
 * templates. MiningChainTest uses a real chain and wallet, where solved work has to become the tip
 * and pay the mining key. The helpers at the top turn work data into a header and back, so a test
 * can alter or solve what a command handed out. Chain tip, reserve key, options and peer source
 * are globals, which the fixtures set up and clear.
 */
#include "core/util/logging.h" // before the fixtures, which use the log flags

#include "chain/mining/minerfixture.h"
#include "outcome.h"
#include "walletrpc.h"
#include "walletscope.h"

#include "rpc/json/writer.h"
#include "rpc/mining.h"
#include "rpc/params.h"
#include "rpc/rawtransaction.h"

#include "chain/mining/blockcreate.h"
#include "chain/mining/miner.h"
#include "chain/params/blockkind.h"
#include "chain/rules/pow.h"
#include "chain/stake/blocksig.h"
#include "chain/storage/blockfiles.h"
#include "core/bignum.h"
#include "core/hash.h"
#include "core/random.h"
#include "core/script/standard.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "support/capturelog.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The order of the keys is kept, so the comparisons below pin the order of the fields too.
std::vector<std::string> KeysOf(const JSONObject& obj) {
    std::vector<std::string> vKeys;
    for (const auto& pair : obj)
        vKeys.push_back(pair.first);
    return vKeys;
}

// The 128 work bytes in header order (every word turned back).
std::vector<unsigned char> Unswapped(const std::string& strData) {
    std::vector<unsigned char> vch = DecodeHex(strData);
    // Each group of four bytes is reversed on its own, so 03020100 becomes 00010203. Doing it
    // twice gives the input back, which is why DataWith can use the same loop for the way out.
    for (size_t i = 0; i + 4 <= vch.size(); i += 4)
        std::reverse(vch.begin() + i, vch.begin() + i + 4);
    return vch;
}

CBlockHead HeaderOf(const std::string& strData) {
    const std::vector<unsigned char> vch = Unswapped(strData);
    // The header is the first 80 of the 128 bytes; the remainder is hash padding.
    CDataStream ss(vch.begin(), vch.begin() + 80, SERIALIZE_NETWORK, STREAM_VERSION);
    CBlockHead header;
    ss >> header;
    return header;
}

// The work data of strData with the header replaced.
std::string DataWith(const std::string& strData, const CBlockHead& header) {
    // Starts from the old data so that the padding after the header stays as it was handed out.
    std::vector<unsigned char> vch = Unswapped(strData);
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << header;
    std::copy(ss.begin(), ss.end(), vch.begin());
    for (size_t i = 0; i < vch.size(); i += 4)
        std::reverse(vch.begin() + i, vch.begin() + i + 4);
    return HexEncode(vch);
}

// The work data solved for the eased limit.
std::string Solved(const std::string& strData) {
    CBlockHead header = HeaderOf(strData);
    // Solving changes the local header in place; the padding is taken from strData again
    // afterwards.
    testchain::MineHeader(header);
    return DataWith(strData, header);
}

// Connected peers as the commands see them, for the life of the object.
class CPeerCount {
public:
    explicit CPeerCount(size_t n) {
        SetConnectedPeerCountSource([n] { return n; });
    }
    // Without a source the work commands answer that the node is not connected, so the effect ends
    // with the object.
    ~CPeerCount() { SetConnectedPeerCountSource(nullptr); }
};

CTransaction DecodeFromHex(const std::string& strHex) {
    return DecodeTransactionBytes(DecodeHex(strHex));
}

std::string HexOf(const CTransaction& tx) {
    return EncodeTransactionHex(tx);
}

// Folds a branch into a merkle root. The running hash is the left half at each step, which is
// right only for the first leaf, the coinbase. The siblings are hex in storage order, not in the
// reversed order that ToHex prints, so their bytes are copied straight in.
uint256 BranchRoot(uint256 hash, const JSONArray& branch) {
    for (const JSONValue& value : branch) {
        const std::vector<unsigned char> vch = DecodeHex(value.GetStr());
        uint256 sibling;
        std::copy(vch.begin(), vch.end(), sibling.begin());
        hash = DoubleSha256(hash.begin(), hash.end(), sibling.begin(), sibling.end());
    }
    return hash;
}

} // namespace

TEST(NetworkHashRateTest, WindowsAndEndHeights) {
    // Chain work h * h * 1000 at height h makes every window's rate distinct.
    testchain::CTestChain chain(true);
    // 301 entries, 60 seconds apart, put the tip at height 300.
    chain.Extend(301, 60, 0x1d00ffff);
    for (size_t i = 0; i < chain.Size(); i++)
        chain.At(i)->nChainWork = uint256(static_cast<uint64_t>(i * i * 1000));
    // The work gained over the window, divided by its seconds. For Rate(300, 120) that is 1000 *
    // (90000 - 32400) / 7200 = 8000. It is an integer division, as the command's outcome is an
    // integer too.
    const auto Rate = [](int64_t nEnd, int64_t nBlocks) {
        return std::to_string(1000 * (nEnd * nEnd - (nEnd - nBlocks) * (nEnd - nBlocks)) / (nBlocks * 60));
    };
    // Without parameters the window is one block at the tip. A count of -1 or 0 reaches back to
    // the last difficulty change, 11 blocks at height 250 but one at 240. A window longer than the
    // chain is cut, so 500 at height 100 counts 100, and a height that does not exist means the
    // tip.
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{}, Rate(300, 1)},
        {{120}, Rate(300, 120)},
        {{-1, 250}, Rate(250, 11)},
        {{0, 250}, Rate(250, 11)},
        {{-1, 240}, Rate(240, 1)},
        {{500, 100}, Rate(100, 100)},
        {{5, 300}, Rate(300, 5)},
        {{5, 1000}, Rate(300, 5)},
        {{5, -7}, Rate(300, 5)},
        {{120, 0}, "0"},
        {{"1"}, "-1 value is type str, expected int"},
        {{1, 2, 3},
         "-1 getnetworkhashps [blocks] [height]\nReturns the estimated network hashes per second "
         "based on the last 120 blocks.\nPass in [blocks] to override # of blocks, -1 specifies since "
         "last difficulty change.\nPass in [height] to estimate the network speed at the time when a "
         "certain block was found."},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("getnetworkhashps", c.params), c.strOutcome) << WriteJSON(c.params);
}

TEST(NetworkHashRateTest, NothingBeyondTheProofOfWorkPhaseOrAtTheGenesisBlock) {
    for (const bool fTest : {false, true}) {
        fTestNet = fTest;
        const int32_t nLast = LastProofOfWorkHeight();
        // The last proof-of-work height still has a rate; one block higher it is zero.
        for (const int32_t nTip : {nLast, nLast + 1}) {
            testchain::CTestChain chain(true);
            // Two entries are enough: the first gets the height below nTip, so the second lands on
            // it.
            chain.nFirstHeight = nTip - 1;
            chain.Extend(2, 60, 0x1d00ffff);
            // 6000 of work gained in the 60 seconds between the two entries is the expected rate
            // of 100.
            chain.Tip()->nChainWork = uint256(uint64_t(6000));
            EXPECT_EQ(EstimateNetworkHashRate(1, -1), JSONValue(nTip == nLast ? 100 : 0)) << nTip;
        }
    }
    fTestNet = false;
    testchain::CTestChain genesis(true);
    // A lone genesis entry has no predecessor and so no time span to divide by; the answer must be
    // 0.
    genesis.Extend(1, 60, 0x1d00ffff);
    EXPECT_EQ(EstimateNetworkHashRate(1, -1), JSONValue(0));
}

// Work on an index-only chain ending now, a wallet of pool keys paying the
// mining key, one peer.
class WorkCommandTest : public MinerChainTest {
protected:
    void SetUp() override {
        MinerChainTest::SetUp();
        // All three pool entries hold the same public key, so whichever is reserved, the coinbase
        // pays scriptKey.
        for (int i = 0; i < 3; i++)
            keyPool.vPool.push_back(key.GetPubKey());
        pMiningReserveKey = std::make_unique<CReserveKey>(keyPool);
        BuildFreshChain(100);
    }

    void TearDown() override {
        // The reserve key refers to keyPool, a member of this fixture, so it is dropped while the
        // pool still exists.
        pMiningReserveKey.reset();
        fTestNet = false;
        MinerChainTest::TearDown();
    }

    // Like BuildChain, with entry hashes no earlier chain used, so that the
    // command caches see a new tip.
    void BuildFreshChain(int32_t nTipHeight) {
        chain = std::make_unique<testchain::CTestChain>(true);
        // Thirty entries in all, so the first lies 29 below the wanted tip.
        chain->nFirstHeight = nTipHeight - 29;
        const int64_t nNow = GetTimeSeconds();
        for (int i = 0; i < 30; i++) {
            const uint256 hash = GetRandomHash();
            // The times run from 29 minutes ago up to now, one minute apart, so the tip is
            // current.
            chain->Add(static_cast<uint32_t>(nNow - 60 * (29 - i)), 0x1e0fffff, 0, &hash);
        }
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewEmpty);
        pcoinsChainTip->SetBestBlock(chain->Tip());
        // The funding outputs are placed FUND_DEPTH below the new tip each time, in a fresh coin
        // view. The pool is left alone, so transactions added before a rebuild can enter the next
        // template.
        CCoins coins(txFund, nTipHeight - FUND_DEPTH);
        pcoinsChainTip->SetCoins(txFund.GetHash(), coins);
    }

    // A pool transaction spending the given outputs of txFrom into nOutputs
    // equal outputs, less a fee.
    CTransaction PoolSpend(const CTransaction& txFrom, const std::vector<uint32_t>& vIn, int nOutputs) {
        CTransaction tx;
        tx.SetVersion(1);
        // The sum starts at minus the fee of a tenth of a coin, so what the inputs add afterwards
        // is already net. The tests expect exactly this fee, so the sum has to divide evenly by
        // nOutputs, or the remainder would be added to it.
        int64_t nValue = -COIN / 10;
        for (const uint32_t n : vIn) {
            tx.vin.emplace_back(txFrom.GetHash(), n);
            nValue += txFrom.vout[n].nValue;
        }
        for (int i = 0; i < nOutputs; i++)
            tx.vout.emplace_back(nValue / nOutputs, scriptKey);
        // Signing comes last because a signature covers the outputs, which must be complete by
        // then.
        for (unsigned int i = 0; i < vIn.size(); i++)
            EXPECT_TRUE(SignTxInput(keystore, txFrom, tx, i));
        AddToPool(tx);
        return tx;
    }

    CMainWalletScope walletScope;
    CKeyPoolWallet keyPool;
    // One peer, since with none the commands refuse to hand out work.
    CPeerCount peers{1};
    testchain::CEasyWorkLimit easyWork;
};

TEST_F(WorkCommandTest, GetWorkHandsOutFreshHeadersAndChecksSubmissions) {
    const JSONObject work1 = Call("getwork").GetObj();
    const JSONObject work2 = Call("getwork").GetObj();
    EXPECT_EQ(KeysOf(work1), (std::vector<std::string>{"midstate", "data", "hash1", "target"}));
    const std::string strData = work1["data"].GetStr();
    // 256 hex digits are 128 bytes, the two 64-byte blocks that SHA-256 makes of an 80-byte header
    // and its padding.
    ASSERT_EQ(strData.size(), 256u);
    EXPECT_EQ(work1["midstate"].GetStr().size(), 64u);
    // The end marker and the 256-bit length, word by word reversed.
    EXPECT_EQ(work1["hash1"].GetStr(), std::string(64, '0') + "00000080" + std::string(48, '0') + "00010000");
    // Each hand-out has a merkle root of its own on the same predecessor.
    const CBlockHead header1 = HeaderOf(strData);
    const CBlockHead header2 = HeaderOf(work2["data"].GetStr());
    EXPECT_NE(header1.hashMerkleRoot, header2.hashMerkleRoot);
    EXPECT_EQ(header1.hashPrevBlock, chain->Tip()->GetBlockHash());
    EXPECT_EQ(header1.nNonce, 0u);
    // The target least significant byte first.
    const uint256 target = CBigNum().FromCompactBits(header1.nBits).ToUint256();
    EXPECT_EQ(work1["target"].GetStr(), HexEncode(target.begin(), target.end()));

    // Only a length of exactly 128 bytes is taken: one byte less or more is an error, and so is
    // the third row, of which just 64 bytes get decoded. The last row has the right length but a
    // merkle root that was never handed out, which is a plain false and not an error.
    const struct {
        std::string strData;
        std::string strOutcome;
    } vCases[] = {
        {strData.substr(0, 254), "-8 Invalid parameter"},
        {strData + "00", "-8 Invalid parameter"},
        // Decoding stops at the first character that is no hex digit.
        {strData.substr(0, 128) + "zz" + strData.substr(130), "-8 Invalid parameter"},
        {DataWith(strData, CBlockHead()), "false"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("getwork", {c.strData}), c.strOutcome) << c.strData;

    // A known root goes to the check, which an unsolved header fails; the
    // submitted version, predecessor and target play no part.
    CBlockHead changed = header1;
    // The merkle root stays, since it is the key under which the handed-out block is found again.
    changed.nVersion = 7;
    changed.hashPrevBlock = GetRandomHash();
    changed.nBits = 0x1d00ffff;
    std::string strOutcome;
    const std::string strLog =
        CaptureLog([&] { strOutcome = Outcome("getwork", {DataWith(strData, changed)}); });
    EXPECT_EQ(strOutcome, "false");
    // The logged version is 2 and not the submitted 7, so the check ran on the kept block's own
    // fields.
    EXPECT_EQ(CountInLog(strLog, "getwork : check    ver=2,"), 1u) << strLog;
    EXPECT_EQ(CountInLog(strLog, "getwork : check    hashPrevBlock =" + header1.hashPrevBlock.ToHex()), 1u);
    EXPECT_EQ(CountInLog(strLog, "getwork: about to call CheckWork()"), 1u);
    EXPECT_EQ(Outcome("getwork", {strData, strData}).substr(0, 17), "-1 getwork [data]");
}

TEST_F(WorkCommandTest, WorkOnlyBelowTheLastProofOfWorkHeightAndWithPeers) {
    const char* const pszNoMore = "-1 No more PoW blocks";
    for (const bool fTest : {true, false}) {
        fTestNet = fTest;
        // The last proof-of-work heights of the test and the main network, against which both
        // sides of the boundary are tried.
        const int32_t nLast = fTest ? 1300 : 370000;
        // With the tip one below, the next block is the last one allowed, so work is still handed
        // out.
        BuildFreshChain(nLast - 1);
        for (const char* pszMethod : {"getwork", "getworkex", "getblocktemplate"})
            EXPECT_EQ(Call(pszMethod).type(), JSON_OBJ) << pszMethod << " " << fTest;
        // Fetched while work is still allowed, so the refusals below hit data that was valid when
        // it was given.
        const std::string strData = Call("getwork").GetObj()["data"].GetStr();

        BuildFreshChain(nLast);
        for (const char* pszMethod : {"getwork", "getworkex", "getblocktemplate"})
            EXPECT_EQ(Outcome(pszMethod), pszNoMore) << pszMethod << " " << fTest;
        EXPECT_EQ(Outcome("getwork", {strData}), pszNoMore);
        EXPECT_EQ(Outcome("getworkex", {strData}), pszNoMore);
    }

    // The tip is still at the last proof-of-work height, yet the answer is -9 and not -1, so the
    // peers are checked before the height.
    SetConnectedPeerCountSource(nullptr);
    for (const char* pszMethod : {"getwork", "getworkex", "getblocktemplate"})
        EXPECT_EQ(Outcome(pszMethod), "-9 Quorvelle is not connected!") << pszMethod;
    // The mode is looked at first.
    EXPECT_EQ(Outcome("getblocktemplate", {JSONObject{{"mode", "proposal"}}}), "-8 Invalid mode");
}

TEST_F(WorkCommandTest, GetWorkExGivesTheCoinbaseAndItsBranch) {
    const JSONObject alone = Call("getworkex").GetObj();
    EXPECT_EQ(KeysOf(alone), (std::vector<std::string>{"data", "target", "coinbase", "merkle"}));
    // With an empty pool the coinbase is the only leaf and its hash is the root itself, so there
    // is nothing to combine it with.
    EXPECT_TRUE(alone["merkle"].GetArray().empty());

    // Three transactions: the branch has two hashes and leads to the root.
    PoolSpend(txFund, {0}, 1);
    PoolSpend(txFund, {1}, 1);
    // A new tip makes the command build a new block at once; on the old tip the pool change could
    // be held back for five seconds.
    BuildFreshChain(101);
    const JSONObject three = Call("getworkex").GetObj();
    const JSONArray& branch = three["merkle"].GetArray();
    ASSERT_EQ(branch.size(), 2u);
    const CTransaction txCoinbase = DecodeFromHex(three["coinbase"].GetStr());
    EXPECT_TRUE(txCoinbase.IsCoinBaseTx());
    EXPECT_EQ(txCoinbase.vout[0].scriptPubKey, scriptKey);
    // The root is worked out from the coinbase and the branch alone, which is what a miner has to
    // do after changing the coinbase.
    EXPECT_EQ(BranchRoot(txCoinbase.GetHash(), branch), HeaderOf(three["data"].GetStr()).hashMerkleRoot);
}

TEST_F(WorkCommandTest, GetWorkExRefusesAReplacementThatIsNoCoinbase) {
    const std::string strData = Call("getworkex").GetObj()["data"].GetStr();
    // One replacement has an ordinary input and the other has no input at all; neither counts as a
    // coinbase.
    CTransaction txNotCoinbase;
    txNotCoinbase.SetVersion(1);
    txNotCoinbase.vin.emplace_back(txFund.GetHash(), 0);
    CTransaction txNoInputs;
    txNoInputs.SetVersion(1);
    txNoInputs.vout.emplace_back(COIN, scriptKey);
    const std::string strCoinbase = Call("getworkex").GetObj()["coinbase"].GetStr();
    // The text is decoded before the transaction is judged, so cut or empty text gives the
    // stream's message with -1, and a readable transaction that is no coinbase gives -8.
    const struct {
        std::string strCoinbase;
        std::string strOutcome;
    } vCases[] = {
        {strCoinbase.substr(0, 20), "-1 CDataStream::read() : end of data"},
        {"", "-1 CDataStream::read() : end of data"},
        {HexOf(txNotCoinbase), "-8 Invalid parameter"},
        {HexOf(txNoInputs), "-8 Invalid parameter"},
        // A coinbase is taken; unsolved, the check fails.
        {strCoinbase, "false"},
    };
    for (const auto& c : vCases) {
        EXPECT_EQ(Outcome("getworkex", {strData, c.strCoinbase}), c.strOutcome) << c.strCoinbase;
        // The cached block still has a coinbase for the next hand-out.
        const JSONObject next = Call("getworkex").GetObj();
        // A refused replacement must not have been written into the cached block, or the next
        // hand-out would carry it.
        EXPECT_TRUE(DecodeFromHex(next["coinbase"].GetStr()).IsCoinBaseTx());
    }

    // The two commands keep their own caches. (Their counters run alike, so
    // the first hand-outs of equal templates would agree: a pool change
    // makes the templates differ.)
    PoolSpend(txFund, {0}, 1);
    const std::string strWork = Call("getwork").GetObj()["data"].GetStr();
    std::string strOutcome;
    // Work from "getwork" has a root the other cache does not know, so the answer is false without
    // a check, as the log shows. The next line tries it the other way round.
    const std::string strLog = CaptureLog([&] { strOutcome = Outcome("getworkex", {strWork}); });
    EXPECT_EQ(strOutcome, "false");
    EXPECT_EQ(CountInLog(strLog, "getwork :"), 0u);
    EXPECT_EQ(CountInLog(CaptureLog([&] { Outcome("getwork", {strData}); }), "getwork : check"), 0u);
}

TEST_F(WorkCommandTest, AWorkCacheKeepsTheNewestHandOuts) {
    const std::string strFirst = Call("getwork").GetObj()["data"].GetStr();
    const std::string strSecond = Call("getwork").GetObj()["data"].GetStr();
    // Starts at 2 for the two hand-outs already made, so the cache holds exactly MAX_WORK_HANDOUTS
    // afterwards.
    for (size_t i = 2; i < MAX_WORK_HANDOUTS; i++)
        ASSERT_EQ(Call("getwork").type(), JSON_OBJ);
    // Still all there: the second is checked.
    EXPECT_EQ(CountInLog(CaptureLog([&] { Outcome("getwork", {strSecond}); }), "getwork : check    ver="),
              1u);
    // The hand-out that goes one over the limit.
    ASSERT_EQ(Call("getwork").type(), JSON_OBJ);
    // One more dropped the first, which is no longer known.
    EXPECT_EQ(CountInLog(CaptureLog([&] { EXPECT_EQ(Outcome("getwork", {strFirst}), "false"); }),
                         "getwork : check    ver="),
              0u);
    // Only the oldest entry went: the second is still known, so a full cache is not simply
    // cleared.
    EXPECT_EQ(CountInLog(CaptureLog([&] { Outcome("getwork", {strSecond}); }), "getwork : check    ver="),
              1u);
}

TEST_F(WorkCommandTest, BlockTemplateModesFieldsAndDependencies) {
    // A missing or null mode means a template, and unknown members are ignored. The comparison
    // minds case, so "Template" is refused. For rows that give a template, strOutcome is not read.
    const struct {
        JSONArray params;
        bool fTemplate;
        std::string strOutcome;
    } vCases[] = {
        {{}, true, ""},
        {{JSONObject()}, true, ""},
        {{JSONObject{{"mode", "template"}}}, true, ""},
        {{JSONObject{{"mode", JSONValue()}, {"other", 1}}}, true, ""},
        {{JSONObject{{"mode", "Template"}}}, false, "-8 Invalid mode"},
        {{JSONObject{{"mode", 1}}}, false, "-8 Invalid mode"},
        {{"template"}, false, "-1 value is type str, expected obj"},
    };
    for (const auto& c : vCases) {
        if (c.fTemplate)
            EXPECT_EQ(Call("getblocktemplate", c.params).type(), JSON_OBJ) << WriteJSON(c.params);
        else
            EXPECT_EQ(Outcome("getblocktemplate", c.params), c.strOutcome) << WriteJSON(c.params);
    }

    // A parent and a child spending two of its outputs.
    const CTransaction txParent = PoolSpend(txFund, {0}, 2);
    // Using both outputs of the parent makes the child depend on it twice, which shows below in
    // the list of dependencies.
    const CTransaction txChild = PoolSpend(txParent, {0, 1}, 1);
    PoolSpend(txFund, {1}, 1);
    BuildFreshChain(101);
    const JSONObject result = Call("getblocktemplate").GetObj();
    EXPECT_EQ(KeysOf(result),
              (std::vector<std::string>{"version", "previousblockhash", "transactions", "coinbaseaux",
                                        "coinbasevalue", "target", "mintime", "mutable", "noncerange",
                                        "sigoplimit", "sizelimit", "curtime", "bits", "height"}));
    EXPECT_EQ(result["previousblockhash"].GetStr(), chain->Tip()->GetBlockHash().ToHex());
    EXPECT_EQ(result["height"].GetInt(), 102);
    // A block's time has to be later than the median of the blocks before it, so the earliest
    // allowed is one second after that.
    EXPECT_EQ(result["mintime"].GetInt64(), GetMedianTimePast(*chain->Tip()) + 1);
    EXPECT_EQ(result["target"].GetStr(),
              CBigNum().FromCompactBits(ComputeNextTarget(chain->Tip())).ToUint256().ToHex());
    EXPECT_EQ(result["bits"].GetStr(), CompactBitsToHex(ComputeNextTarget(chain->Tip())));
    EXPECT_EQ(WriteJSON(result["mutable"]), "[\"time\",\"transactions\",\"prevblock\"]");
    EXPECT_EQ(result["noncerange"].GetStr(), "00000000ffffffff");
    EXPECT_EQ(result["coinbaseaux"].GetObj()["flags"].GetStr(),
              HexEncode(scriptCoinbaseFlags.begin(), scriptCoinbaseFlags.end()));
    // The reward is for height 102, one above the tip, and includes the fees of the three pool
    // transactions, a tenth of a coin each.
    EXPECT_EQ(result["coinbasevalue"].GetInt64(), GetProofOfWorkReward(102, 3 * (COIN / 10)));

    const JSONArray& transactions = result["transactions"].GetArray();
    ASSERT_EQ(transactions.size(), 3u);
    // Positions count from 1, so 0 can stand for a parent that has not been seen yet.
    int64_t nParentPosition = 0;
    for (size_t i = 0; i < transactions.size(); i++) {
        const JSONObject& entry = transactions[i].GetObj();
        EXPECT_EQ(KeysOf(entry), (std::vector<std::string>{"data", "hash", "depends", "fee", "sigops"}));
        EXPECT_EQ(entry["fee"].GetInt64(), COIN / 10);
        const std::string strHash = entry["hash"].GetStr();
        if (strHash == txParent.GetHash().ToHex()) nParentPosition = static_cast<int64_t>(i) + 1;
        if (strHash == txChild.GetHash().ToHex()) {
            // A parent has to come before its child in the list, so its position is known by now.
            ASSERT_NE(nParentPosition, 0);
            // There is one number for each input and not for each distinct parent, so a parent in
            // first place gives "[1,1]".
            EXPECT_EQ(WriteJSON(entry["depends"]),
                      "[" + std::to_string(nParentPosition) + "," + std::to_string(nParentPosition) + "]");
            EXPECT_EQ(entry["data"].GetStr(), HexOf(txChild));
        } else {
            EXPECT_EQ(WriteJSON(entry["depends"]), "[]");
        }
    }
}

TEST_F(WorkCommandTest, TheTemplateIsRebuiltOnATipChangeOrAfterFiveSecondsOfPoolChanges) {
    // Each use calls the command, so it also gives the cached template a chance to be rebuilt.
    const auto TxCount = [] { return Call("getblocktemplate").GetObj()["transactions"].GetArray().size(); };
    EXPECT_EQ(TxCount(), 0u);
    PoolSpend(txFund, {0}, 1);
    // Within five seconds the pool change waits.
    EXPECT_EQ(TxCount(), 0u);
    // The height is the same as before but the tip's hash is new, and that alone is enough to
    // rebuild without waiting.
    BuildFreshChain(100);
    EXPECT_EQ(TxCount(), 1u);
    PoolSpend(txFund, {1}, 1);
    // Nothing but time changes here, so the call is repeated until the five seconds have passed
    // and the second transaction shows up.
    EXPECT_TRUE(WaitFor([&] { return TxCount() == 2u; }));
}

// The commands on a real chain with a real wallet: blocks at recent times,
// so that the node is not catching up, and the mining key of the wallet.
class MiningChainTest : public walletrpc::WalletRPCTest {
protected:
    void SetUp() override {
        WalletRPCTest::SetUp();
        CreateMiningReserveKey();
        const int64_t nNow = GetTimeSeconds();
        for (int i = 0; i < 5; i++) {
            const CBlock block =
                MakeBlock({others.vScripts[0]}, {}, nullptr, 0, static_cast<uint32_t>(nNow - 60 * (5 - i)));
            // ASSERT ends the set-up at the first block refused, since the later ones would build
            // on it.
            ASSERT_TRUE(Process(block));
        }
    }

    void TearDown() override {
        // The threads are stopped before the mining key and the wallet are taken away.
        SetMiningThreads(false, nullptr);
        ReleaseMiningReserveKey();
        // The option map is global, so what a test put there would reach the next one.
        for (const char* pszOption : {"-staking", "-genproclimit"})
            mapOptionValues.erase(pszOption);
        WalletRPCTest::TearDown();
    }

    // The output script of the tip's coinbase and whether the wallet holds
    // its key.
    bool TipPaysTheWallet() const {
        // The tip pointer belongs to the chain state, so the lock is held from reading it until
        // the block is loaded.
        LOCK(cs_main);
        CBlock block;
        if (!ReadBlockFromDisk(block, pindexChainTip)) return false;
        std::vector<valtype> vSolutions;
        TxOutputType type;
        // Only a script that pays to a bare public key is accepted, because its first solution is
        // then the key itself, from which the ID is made. Any other form counts as not paid to the
        // wallet.
        if (!MatchScriptTemplate(block.vtx[0].vout[0].scriptPubKey, type, vSolutions) || type != TX_PUBKEY)
            return false;
        return pwallet->HaveKey(CPubKey(vSolutions[0]).GetID());
    }

    CPeerCount peers{1};
};

TEST_F(MiningChainTest, SolvedWorkBecomesTheTipAndPaysTheMiningKey) {
    // Both pieces of work build on the same tip, so when the newer one is accepted the older
    // becomes stale.
    const std::string strOld = Call("getwork").GetObj()["data"].GetStr();
    const std::string strNew = Call("getwork").GetObj()["data"].GetStr();
    const int nHeight = nBestHeight;
    EXPECT_EQ(Outcome("getwork", {Solved(strNew)}), "true");
    EXPECT_EQ(nBestHeight, nHeight + 1);
    // Solving is repeated for the comparison, so it has to arrive at the same nonce as the
    // submitted header.
    EXPECT_EQ(hashBestChain, HeaderOf(Solved(strNew)).GetHash());
    EXPECT_TRUE(TipPaysTheWallet());
    // Solved or not, work for the old tip is refused.
    EXPECT_EQ(Outcome("getwork", {Solved(strOld)}), "false");

    // The kept key is not handed out again; "getworkex" pays the mining key
    // as well and keeps it when its block is taken.
    const CTransaction txFirst = DecodeFromHex(Call("getworkex").GetObj()["coinbase"].GetStr());
    const JSONObject workEx = Call("getworkex").GetObj();
    const CTransaction txCoinbase = DecodeFromHex(workEx["coinbase"].GetStr());
    // Two hand-outs in a row pay the same key, because it is used up only when a block is
    // accepted.
    EXPECT_EQ(txFirst.vout[0].scriptPubKey, txCoinbase.vout[0].scriptPubKey);
    EXPECT_EQ(Outcome("getworkex", {Solved(workEx["data"].GetStr()), workEx["coinbase"]}), "true");
    EXPECT_EQ(nBestHeight, nHeight + 2);
    EXPECT_TRUE(TipPaysTheWallet());
    const CTransaction txAfter = DecodeFromHex(Call("getworkex").GetObj()["coinbase"].GetStr());
    // After the block was taken its key was kept, so the next coinbase has to pay a different one.
    EXPECT_NE(txAfter.vout[0].scriptPubKey, txCoinbase.vout[0].scriptPubKey);
}

TEST_F(MiningChainTest, ATemplateAssembledByTheMinerIsAcceptedOnce) {
    const JSONObject result = Call("getblocktemplate").GetObj();
    // The header fields and the reward are taken from the template alone, as an outside miner
    // would do it; a wrong or missing field would get the block rejected.
    CBlock block;
    block.nVersion = result["version"].GetInt();
    block.hashPrevBlock = uint256(result["previousblockhash"].GetStr());
    block.nTime = static_cast<uint32_t>(result["curtime"].GetInt64());
    // The template gives the bits as hex text, so they are parsed in base 16.
    block.nBits = static_cast<uint32_t>(std::stoul(result["bits"].GetStr(), nullptr, 16));
    CTransaction txCoinbase = easychain::NewCoinbase(result["height"].GetInt(), block.nTime);
    txCoinbase.SetVersion(1);
    txCoinbase.vout.emplace_back(result["coinbasevalue"].GetInt64(), scriptWallet);
    block.vtx.push_back(txCoinbase);
    // Comes after the coinbase is in place, because the header commits to the transactions through
    // the merkle root.
    easychain::SealBlock(block);
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << block;
    const std::string strBlock = HexEncode(ss.begin(), ss.end());

    EXPECT_EQ(Outcome("submitblock", {strBlock}), "null");
    EXPECT_EQ(hashBestChain, block.GetHash());
    // The second submission is refused because the block is already known. An object as second
    // parameter does no harm.
    EXPECT_EQ(Outcome("submitblock", {strBlock, JSONObject()}), "\"rejected\"");
    // Empty text, half a byte, no hex digits, and a block cut after 100 bytes all give the same
    // decoding error.
    for (const std::string& strBad :
         {std::string(), std::string("0"), std::string("zz"), strBlock.substr(0, 200)})
        EXPECT_EQ(Outcome("submitblock", {strBad}), "-22 Block decode failed") << strBad;
    EXPECT_EQ(Outcome("submitblock", {5}), "-1 value is type int, expected str");
}

TEST_F(MiningChainTest, InformationKeysAndValues) {
    // This is 2^32 + 1, and the reply below shows 1, the low 32 bits.
    mapOptionValues["-genproclimit"] = "4294967297";
    const JSONObject mining = Call("getmininginfo").GetObj();
    EXPECT_EQ(KeysOf(mining), (std::vector<std::string>{
                                  "blocks", "currentblocksize", "currentblocktx", "difficulty", "errors",
                                  "generate", "genproclimit", "hashespersec", "networkhashps", "pooledtx",
                                  "testnet", "stakeweight", "stakeinterest", "netstakeweight"}));
    EXPECT_EQ(mining["blocks"].GetInt(), nBestHeight);
    EXPECT_FALSE(mining["generate"].GetBool());
    EXPECT_EQ(mining["genproclimit"].GetInt(), 1);
    EXPECT_EQ(mining["networkhashps"], EstimateNetworkHashRate(1, -1));
    EXPECT_EQ(WriteJSON(mining["stakeweight"]), "{\"average\":0,\"total\":0}");
    EXPECT_EQ(mining["stakeinterest"].GetInt(), 2000000);
    EXPECT_EQ(mining["pooledtx"].GetInt(), 0);
    EXPECT_FALSE(mining["testnet"].GetBool());

    // Again just above 32 bits: 2^32 + 5 is reported as 5. The global is set back right after the
    // call, before any check.
    nLastStakeSearchInterval = 4294967296 + 5;
    const JSONObject staking = Call("getstakinginfo").GetObj();
    nLastStakeSearchInterval = 0;
    EXPECT_EQ(KeysOf(staking),
              (std::vector<std::string>{"enabled", "staking", "currentblocksize", "currentblocktx",
                                        "pooledtx", "difficulty", "search-interval", "averageweight",
                                        "totalweight", "netstakeweight", "expectedtime"}));
    // Staking is on by default here, but without weight nothing stakes.
    EXPECT_TRUE(staking["enabled"].GetBool());
    EXPECT_FALSE(staking["staking"].GetBool());
    EXPECT_EQ(staking["search-interval"].GetInt(), 5);
    // Without weight no stake is ever expected, which is reported as the largest unsigned 64-bit
    // number.
    EXPECT_EQ(WriteJSON(staking["expectedtime"]), "18446744073709551615");

    // The hash meter counts only while it is fresh.
    dHashesPerSecond = 1234.9;
    // The meter started just now, so the rate counts. It is cut to 1234, not rounded to 1235.
    nHashMeterStart = GetWallClockMillis();
    EXPECT_EQ(Outcome("gethashespersec"), "1234");
    // Nine seconds without an update make the meter stale, and the rate reads 0 although the
    // stored number is unchanged.
    nHashMeterStart = GetWallClockMillis() - 9000;
    EXPECT_EQ(Outcome("gethashespersec"), "0");
    nHashMeterStart = 0;
    dHashesPerSecond = 0;
}

TEST_F(MiningChainTest, TheSwitchFollowsTheOptionMapAndRestartsOutsideTheLocks) {
    EXPECT_EQ(Outcome("getgenerate"), "false");
    // A null pszLimit means the call sets no limit. A limit of 0 turns staking off even when the
    // first parameter is true, so {true, 0} expects "0" for both options.
    const struct {
        JSONArray params;
        const char* pszStaking;
        const char* pszLimit;
    } vCases[] = {
        {{true}, "1", nullptr},  {{false}, "0", nullptr}, {{true, 0}, "0", "0"},
        {{true, -1}, "1", "-1"}, {{false, 2}, "0", "2"},
    };
    for (const auto& c : vCases) {
        // Clears what the row before set, so a limit seen below comes from this call.
        mapOptionValues.erase("-genproclimit");
        // No miner threads on a loaded test machine: the limit counts only
        // where the call sets it, and a staker alone starts otherwise.
        const bool fStartsMiners =
            c.pszLimit != nullptr && std::string(c.pszLimit) != "0" && std::string(c.pszStaking) == "1";
        if (fStartsMiners) continue;
        EXPECT_EQ(Outcome("setgenerate", c.params), "null") << WriteJSON(c.params);
        EXPECT_EQ(mapOptionValues["-staking"], c.pszStaking);
        if (c.pszLimit) {
            EXPECT_EQ(mapOptionValues["-genproclimit"], c.pszLimit);
        }
        // Three commands report the switch, and they have to agree with each other and with the
        // option.
        EXPECT_EQ(Outcome("getgenerate"), std::string(c.pszStaking) == "1" ? "true" : "false");
        EXPECT_EQ(Call("getmininginfo").GetObj()["generate"], JSONValue(std::string(c.pszStaking) == "1"));
        EXPECT_EQ(Call("getstakinginfo").GetObj()["enabled"], JSONValue(std::string(c.pszStaking) == "1"));
    }
    EXPECT_EQ(Outcome("setgenerate", {}).substr(0, 40), "-1 setgenerate <generate> [genproclimit]");

    // Without the mining key (no wallet at start-up) the switch reads off.
    mapOptionValues["-staking"] = "1";
    // The option still says on, so the false below comes from the missing key alone.
    ReleaseMiningReserveKey();
    EXPECT_EQ(Outcome("getgenerate"), "false");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer by a macro and Clang through __has_feature. That test stands in a
// nested condition because a compiler without it could not parse the call.
#define QUORVELLE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVELLE_SANITIZED 1
#endif
#endif

// A miner thread the system will not start fails the call instead of being
// left out in silence. In a child process whose address space has room for a
// thread stack or two.
TEST_F(MiningChainTest, AThreadTheSystemWillNotStartFailsTheSwitch) {
#ifdef QUORVELLE_SANITIZED
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
#else
    // In this style the child runs the test program afresh instead of just forking, so it does not
    // start from a copy of a process with threads in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reads its own size in pages, the first number in statm, and limits its address
    // space to that plus 16 MiB. Unlimited miner threads then soon run out of room for a stack.
    // The exit status is 0 only if the outcome begins with the thread error, and the same text has
    // to appear on stderr.
    EXPECT_EXIT(
        {
            size_t nPages = 0;
            std::ifstream("/proc/self/statm") >> nPages;
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = nPages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + (16 << 20);
            setrlimit(RLIMIT_AS, &limit);
            const std::string strOutcome = Outcome("setgenerate", {true, -1});
            std::fprintf(stderr, "%s\n", strOutcome.c_str());
            std::fflush(stderr);
            // Without destructors: the threads that did start still run.
            _exit(strOutcome.rfind("-1 Error creating thread: ", 0) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "-1 Error creating thread: ");
#endif
}

TEST(BlockTemplateHelpTest, TheProtocolIsNamedByItsNumber) {
    for (const char* pszCommand : {"getblocktemplate", "submitblock"}) {
        const std::string strHelp = rpcCommandTable.Help(pszCommand);
        // Takes what follows the last line break, so the reference has to be the final line of the
        // help.
        EXPECT_EQ(strHelp.substr(strHelp.rfind('\n') + 1), "See BIP 22 for the full template protocol.");
        EXPECT_EQ(strHelp.find("http"), std::string::npos) << strHelp;
    }
}

TEST_F(WorkCommandTest, TheMiningKeyIsReservedByTheFirstWorkAndGivenBackAtRelease) {
    // The fixture has made the reserve key object, but nothing is taken from the pool until work
    // is asked for.
    EXPECT_TRUE(keyPool.mapReserved.empty());
    ASSERT_EQ(Call("getwork").type(), JSON_OBJ);
    ASSERT_EQ(Call("getworkex").type(), JSON_OBJ);
    // One reservation serves both caches.
    EXPECT_EQ(keyPool.mapReserved.size(), 1u);
    ReleaseMiningReserveKey();
    EXPECT_FALSE(pMiningReserveKey);
    EXPECT_TRUE(keyPool.mapReserved.empty());
    // The one reserved entry goes back under its index 1. None was kept, because no block was
    // solved with it.
    EXPECT_EQ(keyPool.vReturned, std::vector<int64_t>{1});
    EXPECT_TRUE(keyPool.vKept.empty());
    // Without a key there is nothing to build for.
    BuildFreshChain(101);
    // The new tip rules out the cached block, and building another fails without a key. The
    // command reports any such failure to get a block as out of memory.
    EXPECT_EQ(Outcome("getwork"), "-7 Out of memory");

    // Start-up without a wallet makes none.
    pwalletMain = nullptr;
    CreateMiningReserveKey();
    EXPECT_FALSE(pMiningReserveKey);
}
