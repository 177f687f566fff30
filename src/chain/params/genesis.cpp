/*
 * Rebuilds either network's genesis block from constants instead of storing its bytes.
 * GetGenesisParams selects the values that differ, BuildGenesisBlock puts them into a coinbase and
 * a header, and CreateGenesisBlock chains the two. Text, key, time and nonce all feed the block
 * hash, so they and the hash constants can only change together.
 */
#include "chain/params/genesis.h"

#include "core/bignum.h"
#include "core/script/script.h"
#include "core/util/encoding.h"

namespace {

// Public keys only: the private halves were discarded after the blocks were
// made, so the genesis outputs can never be spent.
const char* const pszGenesisPubKeyMainNet =
    "0421c48aba23de98a9d4950cb9d3eaedcd317e10b603e5b8827b9c4cba01493eaa1062fd93301328112f86dbb5de398b95"
    "cdb94f2ee408cd444b6397cda3c9b8f5";
const char* const pszGenesisPubKeyTestNet =
    "048671518ea4d71d2f8568d28e1c5f8038fa766af1a0aaa3089063ea2ad359911c7170cad465468fd7055fb3038c4c4b6e"
    "fba2460918691a21c38851e602370cad";

const char* const pszTimestampMainNet =
    "08795136517445238056987515653326978746565045253647784699110785997841012011001784";
// Hashed byte for byte, spelling included: any edit changes the coinbase, the merkle root and the
// block hash.
const char* const pszTimestampTestNet = "On Novemember 18, 2014 the QVL testnet was launched.";

constexpr uint32_t nGenesisTimeMainNet = 1382342087;
constexpr uint32_t nGenesisTimeTestNet = 1416351712;
// The first nonces from 1120954 (main) and 1223606 (test) up that meet the
// target with our keys.
constexpr uint32_t nGenesisNonceMainNet = 3478262;
constexpr uint32_t nGenesisNonceTestNet = 1428277;

} // namespace

const uint256 hashGenesisBlockMainNet("fef88ade0bc32b664a2e0663ee5a5b4c63af8fe5e4726a337d1e5ca2c4934f71");
const uint256 hashGenesisBlockTestNet("5827a974f90599536137d36d9216e415737c390f32b97ea05839fd53b6925386");
const uint256 hashGenesisMerkleRoot("390780af79346ef86940eba6a458d90fa4dc7be3ef4e3908d384d9bc47c409b1");
const uint256
    hashGenesisMerkleRootTestNet("bdcc85805e39c3e5f3fbb2586f657672dbf1ba1da5779dc0e4e6882342431b3f");
// Copied from the constant above, which must stay defined earlier in this file to be initialized
// first.
uint256 hashGenesisBlock = hashGenesisBlockMainNet;

CGenesisParams GetGenesisParams(bool fTestNetwork) {
    CGenesisParams params;
    params.strTimestamp = fTestNetwork ? pszTimestampTestNet : pszTimestampMainNet;
    // Two hex digits make one byte, so 130 digits give the 65-byte key.
    params.vchPubKey = DecodeHex(fTestNetwork ? pszGenesisPubKeyTestNet : pszGenesisPubKeyMainNet);
    params.nTime = fTestNetwork ? nGenesisTimeTestNet : nGenesisTimeMainNet;
    params.nNonce = fTestNetwork ? nGenesisNonceTestNet : nGenesisNonceMainNet;
    return params;
}

CBlock BuildGenesisBlock(const CGenesisParams& params) {
    CTransaction txNew;
    txNew.SetVersion(1);
    txNew.nLockTime = 0;
    CScript scriptSig;
    // Both numbers in the big-number byte form: ff ff 00 1d and 04.
    scriptSig.PushBigNum(CBigNum(486604799));
    // The order of the three pushes is part of the script's bytes and so of the transaction's
    // hash.
    scriptSig.PushBigNum(CBigNum(4));
    scriptSig.PushData(std::vector<unsigned char>(params.strTimestamp.begin(), params.strTimestamp.end()));
    // The default outpoint is the null one, which together with being the only input marks a
    // coinbase.
    txNew.vin.push_back(CTxIn(COutPoint(), scriptSig));
    CScript scriptPubKey;
    scriptPubKey.PushData(params.vchPubKey);
    scriptPubKey.PushOpcode(OP_CHECKSIG);
    txNew.vout.push_back(CTxOut(GENESIS_COINBASE_VALUE, scriptPubKey));

    CBlock block;
    block.nVersion = 1;
    block.vtx.push_back(txNew);
    block.hashPrevBlock.SetNull();
    // Computed from vtx, so the finished coinbase has to be in the block by now.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    block.nTime = params.nTime;
    // This is the target in the header; the 486604799 pushed in the script is only data there.
    block.nBits = GENESIS_BITS;
    block.nNonce = params.nNonce;
    return block;
}

CBlock CreateGenesisBlock(bool fTestNetwork) {
    return BuildGenesisBlock(GetGenesisParams(fTestNetwork));
}
