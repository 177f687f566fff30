/*
 * Checks the block chain commands and the functions beneath them. Difficulty, stake weight and the
 * JSON form of a block are tested directly on index entries and blocks built by hand, while the
 * commands run through Call and Outcome against a real chain that the fixture mines for each test.
 * Outcome folds success and failure into one string, either the result as JSON or the error code
 * and message, so that tables can list both. The code under test reads process-wide state such as
 * the tip, the block index, the pool and the coin cache, so a test that changes these by hand puts
 * them back where later code would notice.
 */
#include "rpc/blockchain.h"
#include "rpc/commandtable.h"
#include "rpc/json/writer.h"
#include "rpc/params.h"

#include "chain/chainstate_fixture.h"
#include "chain/params/blockkind.h"
#include "chain/pool/mempool.h"
#include "chain/syncpoint/synchooks.h"
#include "core/settings.h"
#include "core/util/encoding.h"
#include "outcome.h"
#include "wallet/walletsettings.h"
#include "walletscope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace chainstate;

namespace {

// Outcome gives JSON text, in which a hash is a string with its quotes; the expected value needs
// them too.
std::string Quoted(const uint256& hash) {
    return "\"" + hash.ToHex() + "\"";
}

// The keys come in the order the object holds them, so a comparison pins the order of the fields
// and would also show a duplicate.
std::vector<std::string> KeysOf(const JSONObject& obj) {
    std::vector<std::string> vKeys;
    for (const auto& pair : obj)
        vKeys.push_back(pair.first);
    return vKeys;
}

// Hex takes two digits for each byte, which is why the tests below compare twice the reported size
// with the length of this string.
std::string NetworkHex(const CBlock& block) {
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << block;
    return HexEncode(ss.begin(), ss.end());
}

} // namespace

// The top byte of nBits is an exponent in bytes and the lower three are the mantissa. The
// difficulty is 65535 divided by the mantissa, times 256 for each step the exponent lies below
// 0x1d and divided by 256 for each step above. For 0x1b0404cb the mantissa is 263371 and the
// exponent two steps below: 65535 / 263371 * 65536 gives about 16307.42. For 0x207fffff the
// exponent is three steps above, hence three divisions by 256.
TEST(BlockDifficultyTest, ScalesTheMantissaByWholeBytesToTheReferenceExponent) {
    const struct {
        uint32_t nBits;
        double dExpected;
    } vCases[] = {
        {0x1d00ffff, 1.0},
        {0x1e0fffff, static_cast<double>(65535.0L / 1048575.0L / 256.0L)},
        {0x1c00ffff, 256.0},
        {0x1d00ff00, 65535.0 / 65280.0},
        {0x1b0404cb, 16307.420938523983},
        {0x207fffff, static_cast<double>(65535.0L / 8388607.0L / 256.0L / 256.0L / 256.0L)},
    };
    for (const auto& c : vCases) {
        // Only nBits is set: the calculation needs neither a height nor neighbours nor a place in
        // the index.
        CBlockIndexNode entry;
        entry.nBits = c.nBits;
        EXPECT_DOUBLE_EQ(GetBlockDifficulty(&entry), c.dExpected) << std::hex << c.nBits;
    }

    // Without an entry the tip's, without a tip 1.
    ASSERT_EQ(pindexChainTip, nullptr);
    EXPECT_EQ(GetBlockDifficulty(), 1.0);
    // The test chain makes its last block the tip, so the call without an argument now finds the
    // entry with exponent 0x1c, one step below the reference.
    testchain::CTestChain chain(true);
    chain.Add(1400000000, 0x1c00ffff);
    EXPECT_EQ(GetBlockDifficulty(), 256.0);
}

// At difficulty 1 and with blocks 60 seconds apart the expected weight is 4294967296 / 60, about
// 71582788.27. At the last proof-of-work height the result is 0 even if the tip carries the stake
// flag, and one block higher it is 0 without the flag. The case with the entropy bit added shows
// that the flag is tested as a bit and not by comparing the whole field.
TEST(NetworkStakeWeightTest, OnlyAProofOfStakeTipAboveTheSwitchHeightCounts) {
    const struct {
        bool fTestNet;
        int32_t nTipHeight;
        uint32_t nTipFlags;
        double dExpected;
    } vCases[] = {
        {false, LAST_PROOF_OF_WORK_HEIGHT_MAINNET, FLAG_PROOF_OF_STAKE, 0},
        {false, LAST_PROOF_OF_WORK_HEIGHT_MAINNET + 1, FLAG_PROOF_OF_STAKE, 4294967296.0 / 60},
        {false, LAST_PROOF_OF_WORK_HEIGHT_MAINNET + 1, 0, 0},
        {true, LAST_PROOF_OF_WORK_HEIGHT_TESTNET, FLAG_PROOF_OF_STAKE, 0},
        {true, LAST_PROOF_OF_WORK_HEIGHT_TESTNET + 1, FLAG_PROOF_OF_STAKE | FLAG_STAKE_ENTROPY_BIT,
         4294967296.0 / 60},
        {true, LAST_PROOF_OF_WORK_HEIGHT_TESTNET + 1, 0, 0},
    };
    // Without any chain the result must be 0 and not a read through a null tip.
    EXPECT_EQ(GetNetworkStakeWeight(), 0);
    for (const auto& c : vCases) {
        // The network decides which switch height applies, so it is chosen before the chain is
        // built. The flag is global and is set back after the loop for the tests that follow.
        fTestNet = c.fTestNet;
        testchain::CTestChain chain(true);
        // Two blocks are added, so starting one lower puts the second at the height under test.
        chain.nFirstHeight = c.nTipHeight - 1;
        chain.Add(1400000000, 0x1d00ffff, FLAG_PROOF_OF_STAKE);
        chain.Add(1400000060, 0x1d00ffff, c.nTipFlags);
        EXPECT_DOUBLE_EQ(GetNetworkStakeWeight(), c.dExpected) << c.nTipHeight << " " << c.nTipFlags;
        // The tip's own target counts.
        chain.Tip()->nBits = 0x1c00ffff;
        // The exponent drops by one, so the difficulty and with it the weight grow 256 times;
        // where 0 was expected it stays 0.
        EXPECT_DOUBLE_EQ(GetNetworkStakeWeight(), c.dExpected * 256) << c.nTipHeight;
    }
    fTestNet = false;
}

namespace {

// A block of the given version holding a coinbase and one transaction of
// the given version, with scripts long enough for three-byte length fields.
CBlock SizedBlock(int nBlockVersion, int nTxVersion) {
    CBlock block;
    block.nVersion = nBlockVersion;
    block.nTime = 1400000000;
    block.nBits = 0x1d00ffff;
    CTransaction coinbase;
    coinbase.SetVersion(nTxVersion);
    // A null previous output is what makes this a coinbase.
    coinbase.vin.push_back(CTxIn(COutPoint(), CScript() << int64_t(7)));
    coinbase.vout.push_back(CTxOut(5, CScript() << std::vector<unsigned char>(300, 1)));
    block.vtx.push_back(coinbase);
    CTransaction tx;
    tx.SetVersion(nTxVersion);
    for (uint32_t i = 0; i < 3; i++)
        tx.vin.push_back(
            CTxIn(uint256(std::string(64, 'a')), i, CScript() << std::vector<unsigned char>(72, 2)));
    // A count up to 252 takes one byte, a larger one three. With 260 outputs the output count
    // itself needs the long form, not just the script lengths.
    for (int i = 0; i < 260; i++)
        tx.vout.push_back(CTxOut(i, CScript() << OP_TRUE));
    block.vtx.push_back(tx);
    block.vchBlockSig.assign(70, 3);
    // The root covers the transactions, and the block's hash covers the root. It is computed last,
    // and whoever changes a transaction afterwards has to compute it again before taking the hash.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

// An index entry of the block that the index itself does not hold.
struct CLoneEntry {
    // Members are initialised in the order of their declaration, so the hash is ready before the
    // entry. The entry then points at the hash beside it: the struct must outlive its use, and a
    // copy would still point into the original.
    explicit CLoneEntry(const CBlock& block) : hash(block.GetHash()), entry(block) {
        entry.phashBlock = &hash;
    }
    const uint256 hash;
    CBlockIndexNode entry;
};

} // namespace

TEST(BlockJSONTest, SizeIsTheLengthOfTheNetworkForm) {
    // Both versions are varied because the serialized form may depend on them; the size has to
    // follow the actual bytes in each combination.
    for (const int nBlockVersion : {2, 3}) {
        for (const int nTxVersion : {1, 2}) {
            const CBlock block = SizedBlock(nBlockVersion, nTxVersion);
            const CLoneEntry lone(block);
            const JSONObject obj = WriteBlockJSON(block, &lone.entry);
            EXPECT_EQ(obj["size"].GetInt64() * 2, static_cast<int64_t>(NetworkHex(block).size()))
                << nBlockVersion << " " << nTxVersion;
            // A block the index does not hold is in no chain.
            EXPECT_EQ(obj["confirmations"].GetInt(), -1);
        }
    }
}

TEST(BlockJSONTest, ProofOfStakeBlockEndsWithItsStakeFields) {
    CBlock block = SizedBlock(3, 2);
    block.vtx[0].vout[0] = CTxOut(0, CScript());
    // A real first input and an empty first output followed by a paying one give the second
    // transaction the form of a coinstake, which turns the block into a proof-of-stake block.
    CTransaction coinstake;
    coinstake.vin.push_back(CTxIn(uint256(std::string(64, 'b')), 1));
    coinstake.vout.push_back(CTxOut(0, CScript()));
    coinstake.vout.push_back(CTxOut(100, CScript() << OP_TRUE));
    block.vtx[1] = coinstake;
    // The last byte is below 0x10, so the expected text dead0f also shows that a leading zero
    // digit is kept.
    block.vchBlockSig = {0xde, 0xad, 0x0f};
    block.hashMerkleRoot = block.ComputeMerkleTree();
    // Made only after the last change to the block, as it takes the block's hash on construction.
    CLoneEntry lone(block);
    lone.entry.nFlags = FLAG_PROOF_OF_STAKE | FLAG_STAKE_ENTROPY_BIT;
    // Small values make the padding visible: the modifier is written with 16 hex digits and the
    // checksum with 8.
    lone.entry.nStakeModifier = 0xab;
    lone.entry.nStakeModifierChecksum = 0xbeef;
    // In units of 0.00000001 this is 1.50000000; the supply of 2 on the next line must come out as
    // 0.00000002 and not in exponent form.
    lone.entry.nMint = 150000000;
    lone.entry.nMoneySupply = 2;

    const JSONObject obj = WriteBlockJSON(block, &lone.entry);
    // The entry has no neighbours, so the fields for the previous and the next block are absent.
    EXPECT_EQ(KeysOf(obj), (std::vector<std::string>{
                               "hash", "confirmations", "size", "height", "version", "merkleroot", "tx",
                               "time", "nonce", "bits", "difficulty", "flags", "proofhash", "moneysupply",
                               "mint", "entropybit", "modifier", "modifierchecksum", "signature"}));
    JSONObject objTail;
    // The eleven fields from hash to difficulty are skipped, which leaves flags as the first. The
    // proof hash is zeros because the entry was given none.
    for (auto it = obj.begin() + 11; it != obj.end(); ++it)
        objTail.push_back(*it);
    EXPECT_EQ(WriteJSON(objTail),
              R"({"flags":"proof-of-stake","proofhash":")" + std::string(64, '0') +
                  R"(","moneysupply":0.00000002,"mint":1.50000000,"entropybit":1,)"
                  R"("modifier":"00000000000000ab","modifierchecksum":"0000beef","signature":"dead0f"})");

    // The stake fields follow the block, not the entry's flags.
    const CBlock blockWork = SizedBlock(3, 2);
    // The entry claims stake while the block is plain work. The flags text repeats the entry's
    // claim, yet the object ends at moneysupply without mint or signature.
    CLoneEntry loneWork(blockWork);
    loneWork.entry.nFlags = FLAG_PROOF_OF_STAKE;
    const JSONObject objWork = WriteBlockJSON(blockWork, &loneWork.entry);
    EXPECT_EQ(objWork.back().first, "moneysupply");
    EXPECT_EQ(objWork["flags"], JSONValue("proof-of-stake"));
}

namespace {

// Gives each test a freshly mined chain of CHAIN_LENGTH blocks on top of genesis. vChain keeps
// copies of the blocks, so expected values come from what was mined and not from the commands
// under test.
class ChainCommandsTest : public ::testing::Test {
protected:
    // Long enough for blocks that spend matured coinbases.
    static constexpr int CHAIN_LENGTH = COINBASE_MATURITY + 4;

    void SetUp() override {
        // The chain has to be started before the maker can extend it. If either assertion fails
        // the test body is not run.
        ASSERT_TRUE(StartChain());
        ASSERT_TRUE(maker.Extend(vChain, CHAIN_LENGTH));
    }

    // vChain holds the blocks above the genesis block.
    const CBlock& BlockAt(int nHeight) const { return vChain.at(nHeight - 1); }

    CTempDataDir dir;
    CBlockMaker maker;
    std::vector<CBlock> vChain;
};

} // namespace

TEST_F(ChainCommandsTest, HeightsAndHashesOfTheMainChain) {
    const std::string strTip = Quoted(vChain.back().GetHash());
    // Valid heights run from 0 to CHAIN_LENGTH inclusive, so -1 and CHAIN_LENGTH + 1 are the
    // nearest ones outside. A wrong number of parameters gives the help text as the error, a wrong
    // type its own message.
    const struct {
        const char* pszMethod;
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {"getblockcount", {}, std::to_string(CHAIN_LENGTH)},
        {"getbestblockhash", {}, strTip},
        {"getblockhash", {0}, Quoted(hashGenesisBlockMainNet)},
        {"getblockhash", {CHAIN_LENGTH}, strTip},
        {"getblockhash", {-1}, "-1 Block number out of range."},
        {"getblockhash", {CHAIN_LENGTH + 1}, "-1 Block number out of range."},
        {"getblockhash",
         {},
         "-1 getblockhash <index>\nReturns hash of block in best-block-chain at <index>."},
        {"getblockhash", {"1"}, "-1 value is type str, expected int"},
        {"getblockcount", {1}, "-1 getblockcount\nReturns the number of blocks in the longest block chain."},
        {"getdifficulty", {}, WriteJSON(GetBlockDifficulty(pindexChainTip))},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome(c.pszMethod, c.params), c.strOutcome) << c.pszMethod << " " << WriteJSON(c.params);
    for (int nHeight = 1; nHeight <= CHAIN_LENGTH; nHeight++)
        EXPECT_EQ(Outcome("getblockhash", {nHeight}), Quoted(BlockAt(nHeight).GetHash())) << nHeight;
}

TEST_F(ChainCommandsTest, GetBlockDescribesEveryMainChainBlock) {
    // The maker's blocks do not include genesis, so it is read from disk, under the lock that
    // guards the index.
    CBlock genesis;
    {
        LOCK(cs_main);
        ASSERT_TRUE(ReadBlockFromDisk(genesis, pindexGenesis));
    }
    for (int nHeight = 0; nHeight <= CHAIN_LENGTH; nHeight++) {
        SCOPED_TRACE(nHeight);
        // BlockAt(0) would ask the vector for an element before its first and throw.
        const CBlock& block = nHeight == 0 ? genesis : BlockAt(nHeight);
        const std::string strHash = block.GetHash().ToHex();
        // Leaving out the second parameter means the verbose form.
        const JSONValue verbose = Call("getblock", {strHash});
        const JSONValue hex = Call("getblock", {strHash, false});
        ASSERT_EQ(verbose.type(), JSON_OBJ);
        const JSONObject& obj = verbose.GetObj();

        EXPECT_EQ(hex, JSONValue(NetworkHex(block)));
        EXPECT_EQ(obj["size"].GetInt64() * 2, static_cast<int64_t>(hex.GetStr().size()));
        EXPECT_EQ(obj["hash"], JSONValue(strHash));
        EXPECT_EQ(obj["height"], JSONValue(nHeight));
        // The tip itself counts as one confirmation, so genesis has CHAIN_LENGTH + 1.
        EXPECT_EQ(obj["confirmations"], JSONValue(CHAIN_LENGTH - nHeight + 1));
        JSONArray txids;
        for (const CTransaction& tx : block.vtx)
            txids.emplace_back(tx.GetHash().ToHex());
        EXPECT_EQ(obj["tx"], JSONValue(txids));
        EXPECT_EQ(obj["bits"], JSONValue(CompactBitsToHex(block.nBits)));
        EXPECT_EQ(obj["flags"], JSONValue("proof-of-work"));
        // Both neighbours in the middle; the ends lack one each.
        const size_t nKeys = nHeight == 0 || nHeight == CHAIN_LENGTH ? 15 : 16;
        // The sixteen fields are those listed after the loop. Genesis has no previous block and
        // the tip no next one, so each lacks one field.
        EXPECT_EQ(obj.size(), nKeys);
        if (nHeight > 0) {
            EXPECT_EQ(obj["previousblockhash"],
                      JSONValue((nHeight == 1 ? genesis : BlockAt(nHeight - 1)).GetHash().ToHex()));
        }
        if (nHeight < CHAIN_LENGTH) {
            EXPECT_EQ(obj["nextblockhash"], JSONValue(BlockAt(nHeight + 1).GetHash().ToHex()));
        }
    }

    const JSONValue middle = Call("getblock", {BlockAt(5).GetHash().ToHex(), true});
    EXPECT_EQ(KeysOf(middle.GetObj()),
              (std::vector<std::string>{"hash", "confirmations", "size", "height", "version", "merkleroot",
                                        "tx", "time", "nonce", "bits", "difficulty", "previousblockhash",
                                        "nextblockhash", "flags", "proofhash", "moneysupply"}));
}

TEST_F(ChainCommandsTest, GetBlockRefusals) {
    const std::string strHelp =
        "-1 getblock <hash> [verbose=true]\n"
        "If verbose is false, returns a string that is serialized, hex-encoded data for block <hash>.\n"
        "If verbose is true, returns an Object with information about block <hash>.";
    // An index entry whose block was never stored.
    const uint256 hashNoData = testchain::NumberedHash(5, 0x77);
    {
        LOCK(cs_main);
        // The entry is known by its hash but has no stored data, so the lookup succeeds and the
        // read from disk is what fails, with a different error.
        InsertBlockIndex(hashNoData);
    }
    const std::string strTip = vChain.back().GetHash().ToHex();
    // Text that is no hash at all is reported as an unknown block, just like a well-formed hash
    // that the index lacks. The type of a parameter is checked before its value is used.
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{testchain::NumberedHash(6, 0x77).ToHex()}, "-5 Block not found"},
        {{"not hex at all"}, "-5 Block not found"},
        {{hashNoData.ToHex(), false}, "-1 Block could not be read from disk"},
        {{}, strHelp},
        {{strTip, true, 1}, strHelp},
        {{strTip, "false"}, "-1 value is type str, expected bool"},
        {{1}, "-1 value is type int, expected str"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("getblock", c.params), c.strOutcome) << WriteJSON(c.params);
    LOCK(cs_main);
    // The index is global and the entry was added by hand, so it is taken out again before the
    // chain is torn down.
    mapBlockIndex.erase(hashNoData);
}

TEST_F(ChainCommandsTest, BlockOffTheMainChainHasNoConfirmationsOrSuccessor) {
    // A block on height CHAIN_LENGTH - 2: one short of the tip's work.
    const std::vector<CBlock> vPrefix(vChain.begin(), vChain.end() - 2);
    // The new block must differ from the one the main chain already has at this height, or it
    // would be a duplicate and not a side branch.
    maker.nExtra = 1;
    CBlock blockSide;
    {
        LOCK(cs_main);
        // The parent is at height CHAIN_LENGTH - 2, so this block lands on CHAIN_LENGTH - 1 and
        // its branch stays one block short.
        blockSide = maker.Make(mapBlockIndex.at(vPrefix.back().GetHash()), vPrefix);
        CValidationResult state;
        ASSERT_TRUE(ProcessBlock(state, nullptr, blockSide));
        // The block was accepted, yet the best chain must not have moved; otherwise the checks
        // below would describe a main chain block.
        ASSERT_EQ(hashBestChain, vChain.back().GetHash());
    }
    const JSONValue result = Call("getblock", {blockSide.GetHash().ToHex()});
    const JSONObject& obj = result.GetObj();
    EXPECT_EQ(obj["confirmations"], JSONValue(-1));
    EXPECT_EQ(obj["height"], JSONValue(CHAIN_LENGTH - 1));
    EXPECT_EQ(obj.Find("nextblockhash"), nullptr);
    EXPECT_EQ(obj["previousblockhash"], JSONValue(vPrefix.back().GetHash().ToHex()));
    // One fewer than the sixteen of a block in the middle: the next block is missing although the
    // main chain has one at the following height.
    EXPECT_EQ(obj.size(), 15u);
}

TEST_F(ChainCommandsTest, TxOutOfTheCoinSetAndThePool) {
    const int nTip = CHAIN_LENGTH;
    const CTransaction& txCoinbaseTip = vChain.back().vtx[0];
    const JSONValue unspent = Call("gettxout", {txCoinbaseTip.GetHash().ToHex(), 0});
    ASSERT_EQ(unspent.type(), JSON_OBJ);
    EXPECT_EQ(KeysOf(unspent.GetObj()), (std::vector<std::string>{"bestblock", "confirmations", "value",
                                                                  "scriptPubKey", "version", "coinbase"}));
    EXPECT_EQ(unspent.GetObj()["bestblock"], JSONValue(vChain.back().GetHash().ToHex()));
    EXPECT_EQ(unspent.GetObj()["confirmations"], JSONValue(1));
    EXPECT_EQ(unspent.GetObj()["value"], AmountToJSONValue(txCoinbaseTip.vout[0].nValue));
    EXPECT_EQ(unspent.GetObj()["scriptPubKey"].GetObj()["type"], JSONValue("pubkey"));
    EXPECT_EQ(unspent.GetObj()["version"], JSONValue(txCoinbaseTip.nVersion));
    EXPECT_EQ(unspent.GetObj()["coinbase"], JSONValue(true));

    // The spend in the tip block: its first output is unspent, and the
    // previous block's spend has given up its second.
    const CTransaction& txSpendTip = vChain.back().vtx.at(1);
    // This spend sits one block below the tip, which gives its remaining output two confirmations.
    const CTransaction& txSpendBefore = BlockAt(nTip - 1).vtx.at(1);
    const JSONValue partly = Call("gettxout", {txSpendBefore.GetHash().ToHex(), 0, false});
    ASSERT_EQ(partly.type(), JSON_OBJ);
    EXPECT_EQ(partly.GetObj()["confirmations"], JSONValue(2));
    EXPECT_EQ(partly.GetObj()["coinbase"], JSONValue(false));

    const std::string strNull = "null";
    // An output that is spent, out of range or unknown gives null and not an error; only a wrong
    // number of parameters is one. Both ends of the range are tried, with -1 and with an index
    // past the last output.
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vNulls[] = {
        {{txSpendBefore.GetHash().ToHex(), 1}, strNull},
        // The coinbase of height 1 is spent in full.
        {{BlockAt(1).vtx[0].GetHash().ToHex(), 0}, strNull},
        {{txSpendTip.GetHash().ToHex(), -1}, strNull},
        {{txSpendTip.GetHash().ToHex(), 2}, strNull},
        {{testchain::NumberedHash(9).ToHex(), 0}, strNull},
        {{txSpendTip.GetHash().ToHex()},
         "-1 gettxout <txid> <n> [includemempool=true]\nReturns details about an unspent transaction "
         "output."},
    };
    for (const auto& c : vNulls)
        EXPECT_EQ(Outcome("gettxout", c.params), c.strOutcome) << WriteJSON(c.params);

    // A pool transaction spending a matured coinbase that no block spends.
    const CTransaction& txCoinbase4 = BlockAt(4).vtx[0];
    CTransaction txPool;
    // The input carries no signature. That does not matter here, as the transaction is put
    // straight into the pool and not offered for acceptance.
    txPool.vin.push_back(CTxIn(txCoinbase4.GetHash(), 0));
    txPool.vout.push_back(CTxOut(1000, CScript() << OP_TRUE));
    const uint256 hashPool = txPool.GetHash();
    {
        LOCK(mempool.cs);
        ASSERT_TRUE(mempool.AddUnchecked(hashPool, txPool));
    }
    const JSONValue pooled = Call("gettxout", {hashPool.ToHex(), 0});
    ASSERT_EQ(pooled.type(), JSON_OBJ);
    // A pool transaction is in no block yet, so it is shown with 0 confirmations.
    EXPECT_EQ(pooled.GetObj()["confirmations"], JSONValue(0));
    EXPECT_EQ(pooled.GetObj()["value"], AmountToJSONValue(1000));
    EXPECT_EQ(Outcome("gettxout", {hashPool.ToHex(), 0, false}), strNull);
    // The pool changes the answer in two ways: it adds the outputs of its transactions and hides
    // the coins they spend. With false as the third parameter neither applies, so the coinbase
    // shows up again.
    EXPECT_EQ(Outcome("gettxout", {txCoinbase4.GetHash().ToHex(), 0}), strNull);
    const JSONValue chainOnly = Call("gettxout", {txCoinbase4.GetHash().ToHex(), 0, false});
    ASSERT_EQ(chainOnly.type(), JSON_OBJ);
    // The block at height 4 counts itself, so the number is the tip's height minus 4 plus 1.
    EXPECT_EQ(chainOnly.GetObj()["confirmations"], JSONValue(nTip - 4 + 1));
    EXPECT_EQ(Outcome("getrawmempool"), "[" + Quoted(hashPool) + "]");
    // The pool is global, and a transaction left behind would hide the coinbase from later tests.
    mempool.Remove(txPool);
    EXPECT_EQ(Outcome("getrawmempool"), "[]");
}

TEST_F(ChainCommandsTest, VerifyChainAndTheCoinSetAsWritten) {
    EXPECT_EQ(Outcome("verifychain"), "true");
    EXPECT_EQ(Outcome("verifychain", {4, 0}), "true");
    EXPECT_EQ(Outcome("verifychain", {1, 2, 3}),
              "-1 verifychain [check level] [num blocks]\nVerifies blockchain database.");

    // The expected figures are computed apart from the command, and the height is asserted first
    // so that statistics of another state cannot pass for the right ones.
    const CCoinsStats stats = FlushedCoinStats();
    ASSERT_EQ(stats.nHeight, CHAIN_LENGTH);
    EXPECT_EQ(Outcome("gettxoutsetinfo"),
              WriteJSON(JSONObject{{"height", CHAIN_LENGTH},
                                   {"bestblock", vChain.back().GetHash().ToHex()},
                                   {"transactions", stats.nTransactions},
                                   {"txouts", stats.nTxOuts},
                                   {"bytes_serialized", stats.nBytesSerialized},
                                   {"hash_serialized", stats.hashSerialized.ToHex()},
                                   {"total_amount", AmountToJSONValue(stats.nTotalAmount)}}));

    // A coin set whose statistics cannot be read gives an empty object.
    CCoinsView viewNone;
    // The real cache is set aside and put back at the end. The replacement refers to viewNone, a
    // local object, so it must be gone before the test returns.
    std::unique_ptr<CCoinsViewCache> pcoinsSaved = std::move(pcoinsChainTip);
    pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewNone);
    EXPECT_EQ(Outcome("gettxoutsetinfo"), "{}");
    pcoinsChainTip = std::move(pcoinsSaved);
}

TEST_F(ChainCommandsTest, CheckpointWithEachPolicy) {
    // The text is left without its closing brace, so that each case can add a policy field or
    // close the object at once.
    const std::string strStart = R"({"synccheckpoint":")" + hashGenesisBlockMainNet.ToHex() +
                                 R"(","height":0,"timestamp":"2013-10-21 07:54:47 UTC")";
    const struct {
        int nPolicy;
        std::string strOutcome;
    } vCases[] = {
        {POLICY_STRICT, strStart + R"(,"policy":"strict"})"},
        {POLICY_ADVISORY, strStart + R"(,"policy":"advisory"})"},
        {POLICY_PERMISSIVE, strStart + R"(,"policy":"permissive"})"},
        {3, strStart + "}"},
    };
    // A policy outside the three known values leaves the field out and is no error. The variable
    // is global, hence the reset after the loop.
    for (const auto& c : vCases) {
        syncCheckpointPolicy = c.nPolicy;
        EXPECT_EQ(Outcome("getcheckpoint"), c.strOutcome);
    }
    syncCheckpointPolicy = POLICY_STRICT;
    EXPECT_EQ(Outcome("getcheckpoint", {1}), "-1 getcheckpoint\nShow info of synchronized checkpoint.\n");

    // A checkpoint the index lacks is reported, and nothing is added.
    const size_t nEntries = mapBlockIndex.size();
    {
        // The checkpoint's hash has its own lock, separate from the one for the index.
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = testchain::NumberedHash(3, 0x66);
    }
    EXPECT_EQ(Outcome("getcheckpoint"), "-1 Sync checkpoint not in the block index");
    // Looking up a missing hash with the map's index operator would insert an empty entry; the
    // unchanged size shows that this did not happen.
    EXPECT_EQ(mapBlockIndex.size(), nEntries);
}

TEST(SetTxFeeTest, ZeroOrAValidAmountPerKilobyte) {
    // Has to come before the wallet is put in place: without one the command counts as disabled.
    EXPECT_EQ(Outcome("settxfee", {0.1}), "-32601 Method not found (disabled)");
    CMainWalletScope wallet;
    // Starts from a value other than 0, so the first case shows that setting 0 really changes the
    // fee.
    nTransactionFee = 5;
    // The cases run in order and share one fee, so a refused call must leave the value of the case
    // before it. An amount is scaled by 100000000 and rounded: 0.00012345678 gives 12345.678 and
    // so 12346. An integer is accepted where a real is expected, but a string is not.
    const struct {
        JSONArray params;
        std::string strOutcome;
        int64_t nFeeAfter;
    } vCases[] = {
        {{0}, "true", 0},
        {{0.00012345678}, "true", 12346},
        {{-0.1}, "-3 Invalid amount", 12346},
        {{13140000.01}, "-3 Invalid amount", 12346},
        {{1}, "true", 100000000},
        {{0.0}, "true", 0},
        {{"0.1"}, "-1 value is type str, expected real", 0},
        {{},
         "-1 settxfee <amount QVL/kb>\n<amount> is a real and is rounded to the nearest 0.00000001 QVL per "
         "kb",
         0},
    };
    for (const auto& c : vCases) {
        EXPECT_EQ(Outcome("settxfee", c.params), c.strOutcome) << WriteJSON(c.params);
        EXPECT_EQ(nTransactionFee.load(), c.nFeeAfter) << WriteJSON(c.params);
    }
}
