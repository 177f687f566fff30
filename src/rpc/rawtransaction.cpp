/*
 * Implements the raw-transaction commands as functions that take parsed parameters and return a
 * JSON value, or throw. Hex text passes through one strict check, then is decoded to bytes and on
 * to a transaction; the encoder turns a transaction back into hex, so the output of one command
 * can feed the next. The largest part is signing: it collects the spent outputs in a private coins
 * view, picks either the given keys or the wallet, then signs, merges and verifies input by input.
 * Malformed input is thrown as an RPC error object, while usage text is thrown as a standard
 * exception.
 */
#include "rpc/rawtransaction.h"

#include "rpc/params.h"
#include "rpc/protocol.h"
#include "rpc/txjson.h"
#include "rpc/wallethelpers.h"

#include "chain/base/chainlock.h"
#include "chain/params/blockkind.h"
#include "chain/pool/mempool.h"
#include "chain/pool/merkletx.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/blockcheck.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "core/base58.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"
#include "core/script/sighash.h"
#include "core/script/sign.h"
#include "core/script/standard.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/time.h"
#include "net/relay.h"
#include "wallet/wallet.h"

#include <exception>
#include <map>
#include <set>
#include <stdexcept>

namespace {

// A block holds at most this many outputs of nine bytes (an amount and an
// empty script).
constexpr size_t MAX_OUTPUTS_PER_TRANSACTION = MAX_BLOCK_SIZE / 9;

// Returns a reference and copies nothing, so value must outlive the result. A value that is not a
// string is checked as the empty text, which is static because the reference may not point at a
// local.
const std::string& HexText(const JSONValue& value, std::string_view strName) {
    static const std::string strEmpty;
    const std::string& str = value.type() == JSON_STR ? value.GetStr() : strEmpty;
    if (!IsHexString(str))
        throw MakeRPCError(RPC_ERR_INVALID_PARAMETER,
                           std::string(strName) + " must be hexadecimal string (not '" + str + "')");
    return str;
}

// A missing key is not an error here: the value it yields is no string, so HexText refuses it in
// the name of the key.
const JSONValue& Member(const JSONObject& obj, const std::string& strKey) {
    return obj[strKey];
}

// An address of this network that no earlier output or filter entry named.
CDastrelAddress UniqueAddress(const std::string& strAddress, std::set<CDastrelAddress>& setSeen) {
    // Validity is tested before the insertion, so setSeen holds only valid addresses and a caller
    // may use it afterwards as a filter.
    const CDastrelAddress address(strAddress);
    if (!address.IsValid())
        throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid Quorvelle address: " + strAddress);
    // The second half of the insertion result is false when the address was in the set already.
    // The caller keeps one set for its whole loop, which is what makes the test span all entries.
    if (!setSeen.insert(address).second)
        throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + strAddress);
    return address;
}

} // namespace

uint256 ParseHashValue(const JSONValue& value, std::string_view strName) {
    uint256 hash;
    hash.FromHex(HexText(value, strName));
    return hash;
}

// The key doubles as the name in the message: an input object without "txid" is answered with
// "txid must be hexadecimal string (not '')".
uint256 ParseHashField(const JSONObject& obj, const std::string& strKey) {
    return ParseHashValue(Member(obj, strKey), strKey);
}

std::vector<unsigned char> ParseHexValue(const JSONValue& value, std::string_view strName) {
    return DecodeHex(HexText(value, strName));
}

std::vector<unsigned char> ParseHexField(const JSONObject& obj, const std::string& strKey) {
    return ParseHexValue(Member(obj, strKey), strKey);
}

CTransaction DecodeTransactionBytes(const std::vector<unsigned char>& vch) {
    CDataStream ss(vch, SERIALIZE_NETWORK, STREAM_VERSION);
    CTransaction tx;
    // A short or malformed stream raises a standard exception, which the dispatcher would report
    // as RPC_ERR_MISC; it is replaced here so that the caller sees a deserialization error.
    try {
        ss >> tx;
    } catch (const std::exception&) {
        throw MakeRPCError(RPC_ERR_DESERIALIZATION, "TX decode failed");
    }
    return tx;
}

std::string EncodeTransactionHex(const CTransaction& tx) {
    // The stream type and version match those of DecodeTransactionBytes, and must stay the same
    // for hex made here to be readable there.
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << tx;
    return HexEncode(ss.begin(), ss.end());
}

JSONValue GetRawTransactionCommand(const JSONArray& params, bool fWantHelp) {
    // A call for help and a wrong number of parameters share one path: the usage text leaves as a
    // standard exception. The other commands here follow the same pattern.
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("getrawtransaction <txid> [verbose=0]\n"
                                 "If verbose=0, returns a string that is\n"
                                 "serialized, hex-encoded data for <txid>.\n"
                                 "If verbose is non-zero, returns an Object\n"
                                 "with information about <txid>.");
    const uint256 hash = ParseHashValue(params[0], "parameter 1");
    // The flag is a number and not a boolean: absent or 0 gives the bare hex string, any other
    // number the object.
    const bool fVerbose = params.size() > 1 && params[1].GetInt() != 0;

    CTransaction tx;
    // A pool transaction leaves the block hash as it is: zero.
    uint256 hashBlock;
    if (!GetTransaction(hash, tx, hashBlock, true))
        throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "No information available about transaction");

    std::string strHex = EncodeTransactionHex(tx);
    if (!fVerbose) return strHex;
    JSONObject result;
    // "hex" is entered first, and the decoded fields are then written into the same object. The
    // string may be moved because the plain reply has returned already.
    result.emplace_back("hex", std::move(strHex));
    WriteTransactionJSON(tx, hashBlock, result);
    return result;
}

JSONValue CreateRawTransactionCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 2)
        throw std::runtime_error(
            "createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}\n"
            "Create a transaction spending given inputs\n"
            "(array of objects containing transaction id and output number),\n"
            "sending to given address(es).\n"
            "Returns hex-encoded raw transaction.\n"
            "Note that the transaction's inputs are not signed, and\n"
            "it is not stored in the wallet or transmitted to the network.");
    // Checked up front because the loops below take the first parameter as an array and the second
    // as an object.
    CheckArrayParamTypes(params, {JSON_ARRAY, JSON_OBJ});

    CTransaction tx;
    tx.nLockTime = 0;
    tx.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime());
    {
        // The wallet's rule: proof-of-work blocks take only transactions
        // without a time field.
        LOCK(cs_main);
        tx.SetVersion(NewTransactionVersion(nBestHeight));
    }
    // The inputs are only written down: no lookup tells whether the named output exists or is
    // unspent.
    for (const JSONValue& input : params[0].GetArray()) {
        const JSONObject& obj = input.GetObj();
        const uint256 txid = ParseHashField(obj, "txid");
        const JSONValue& vout = obj["vout"];
        // A missing member is not an integer either, so this one test covers both an absent "vout"
        // and one of the wrong type.
        if (vout.type() != JSON_INT)
            throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid parameter, missing vout key");
        const int nOutput = vout.GetInt();
        // Zero is accepted, being the index of the first output; -1 is refused before the cast
        // could turn it into a huge unsigned index.
        if (nOutput < 0)
            throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid parameter, vout must be positive");
        // The signature script stays empty until the transaction is signed, for instance by
        // signrawtransaction.
        tx.vin.push_back(CTxIn(COutPoint(txid, static_cast<uint32_t>(nOutput)), CScript()));
    }

    // The outputs come as the pairs of a JSON object, which can repeat a key, so the same address
    // given twice has to be caught by this set.
    std::set<CDastrelAddress> setAddresses;
    for (const JSONPair& output : params[1].GetObj()) {
        const CDastrelAddress address = UniqueAddress(output.first, setAddresses);
        CScript scriptPubKey;
        scriptPubKey.SetDestination(address.Get());
        // Outputs keep the order of the pairs. No change output is added: whatever the inputs hold
        // beyond the amounts listed here is left as the fee, so a caller who wants change must
        // list an address for it.
        tx.vout.push_back(CTxOut(AmountFromJSONValue(output.second), scriptPubKey));
    }
    return EncodeTransactionHex(tx);
}

JSONValue ListUnspentCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 3)
        throw std::runtime_error("listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]\n"
                                 "Returns array of unspent transaction outputs\n"
                                 "with between minconf and maxconf (inclusive) confirmations.\n"
                                 "Optionally filtered to only include txouts paid to specified addresses.\n"
                                 "Results are an array of Objects, each of which has:\n"
                                 "{txid, vout, scriptPubKey, amount, confirmations}");
    CheckArrayParamTypes(params, {JSON_INT, JSON_INT, JSON_ARRAY});
    // Both bounds are inclusive. With the defaults an output of depth 1 is listed and one of depth
    // 0 is not; the upper default is meant to exclude nothing in practice.
    const int nMinDepth = params.size() > 0 ? params[0].GetInt() : 1;
    const int nMaxDepth = params.size() > 1 ? params[1].GetInt() : 9999999;

    std::set<CDastrelAddress> setAddresses;
    if (params.size() > 2) {
        // The returned address is not needed; the call is made to validate the text, refuse
        // repeats and fill the set.
        for (const JSONValue& address : params[2].GetArray())
            UniqueAddress(address.GetStr(), setAddresses);
    }

    const CWallet& wallet = *pwalletMain;
    std::vector<CWalletOutput> vCoins;
    wallet.AvailableCoins(vCoins, false);
    JSONArray results;
    for (const CWalletOutput& out : vCoins) {
        if (out.nDepth < nMinDepth || out.nDepth > nMaxDepth) continue;
        const CTxOut& txout = out.tx->vout[out.i];
        CDestination dest;
        const bool fDestination = DestinationFromScript(txout.scriptPubKey, dest);
        // An empty set means no filter, so an empty array lists the same outputs as leaving the
        // parameter out. With a filter, a script that yields no destination is skipped, since it
        // can match no address.
        if (!setAddresses.empty() && (!fDestination || setAddresses.count(CDastrelAddress(dest)) == 0))
            continue;

        JSONObject entry;
        entry.emplace_back("txid", out.tx->GetHash().ToHex());
        entry.emplace_back("vout", out.i);
        if (fDestination) {
            entry.emplace_back("address", CDastrelAddress(dest).ToString());
            // The "account" member appears only for addresses in the address book; a reader of the
            // reply must expect it to be absent.
            const auto it = wallet.mapAddressBook.find(dest);
            if (it != wallet.mapAddressBook.end()) entry.emplace_back("account", it->second);
        }
        entry.emplace_back("scriptPubKey", HexEncode(txout.scriptPubKey.begin(), txout.scriptPubKey.end()));
        if (txout.scriptPubKey.IsScriptHash()) {
            // The pointer form of boost::get gives null instead of throwing when dest holds
            // another kind of destination. The redeem script is added only if the wallet has it,
            // so its absence does not mean that the output is an ordinary one.
            const CScriptID* pScriptID = boost::get<CScriptID>(&dest);
            CScript redeemScript;
            if (pScriptID != nullptr && wallet.GetCScript(*pScriptID, redeemScript))
                entry.emplace_back("redeemScript", HexEncode(redeemScript.begin(), redeemScript.end()));
        }
        entry.emplace_back("amount", AmountToJSONValue(txout.nValue));
        entry.emplace_back("confirmations", out.nDepth);
        results.push_back(std::move(entry));
    }
    return results;
}

JSONValue DecodeRawTransactionCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error(
            "decoderawtransaction <hex string>\n"
            "Return a JSON object representing the serialized, hex-encoded transaction.");
    const CTransaction tx = DecodeTransactionBytes(ParseHexValue(params[0], "argument"));
    JSONObject result;
    // The zero block hash is the same value that getrawtransaction passes for a pool transaction:
    // the decoded bytes alone say nothing about a block.
    WriteTransactionJSON(tx, uint256(), result);
    return result;
}

JSONValue SendRawTransactionCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "sendrawtransaction <hex string> [allowhighfees=false]\n"
            "Submits raw transaction (serialized, hex-encoded) to local node and network.");
    // The steps run from cheap to costly: the hex check, the flag, the decoding, the chain lookup
    // and finally the pool, so malformed input never reaches shared state.
    const std::vector<unsigned char> vchTx = ParseHexValue(params[0], "parameter");
    const bool fAllowHighFees = params.size() > 1 && params[1].GetBool();
    const CTransaction tx = DecodeTransactionBytes(vchTx);
    const uint256 hashTx = tx.GetHash();

    // A transaction with outputs left unspent in the chain is there already;
    // one whose outputs are all spent is refused by the pool below.
    CCoins coins;
    if (pcoinsChainTip && pcoinsChainTip->LookupCoins(hashTx, coins) && !coins.IsFullySpent())
        throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "transaction already in block chain");

    CValidationResult state;
    // The last argument is the opposite of allowhighfees, hence true by default. The details left
    // in state are not passed on; the caller sees only the fixed text.
    if (!AcceptToMemoryPool(tx, state, true, false, nullptr, !fAllowHighFees))
        throw MakeRPCError(RPC_ERR_DESERIALIZATION, "TX rejected");
    // Wallets and peers hear of the transaction only after the pool has taken it, so a refused one
    // is neither recorded nor relayed from here.
    SyncTransactionToWallets(hashTx, tx, nullptr, true);
    RelayTx(tx, hashTx);
    return hashTx.ToHex();
}

JSONValue GetNormalizedTxIdCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error("getnormalizedtxid <hex string>\nReturn the normalized transaction ID.");
    const CTransaction tx = DecodeTransactionBytes(ParseHexValue(params[0], "parameter"));
    // Every signature script is emptied before hashing, so re-encoded
    // signatures leave the value alone.
    return SignatureHash(CScript(), tx, 0, SIGHASH_ALL).ToHex();
}

namespace {

std::string SignRawTransactionHelp() {
    return "signrawtransaction <hex string> "
           "[{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,\"redeemScript\":hex},...] [<privatekey1>,...] "
           "[sighashtype=\"ALL\"]\n"
           "Sign inputs for raw transaction (serialized, hex-encoded).\n"
           "Second optional argument (may be null) is an array of previous transaction outputs that\n"
           "this transaction depends on but may not yet be in the block chain.\n"
           "Third optional argument (may be null) is an array of base58-encoded private\n"
           "keys that, if given, will be the only keys used to sign the transaction.\n"
           "Fourth optional argument is a string that is one of six values; ALL, NONE, SINGLE or\n"
           "ALL|ANYONECANPAY, NONE|ANYONECANPAY, SINGLE|ANYONECANPAY.\n"
           "Returns json object with keys:\n"
           "  hex : raw transaction with signature(s) (hex-encoded string)\n"
           "  complete : 1 if transaction has a complete set of signature (0 if not)" +
           PassphraseHelpSuffix();
}

// Every transaction of the concatenated bytes, at least one.
std::vector<CTransaction> DecodeTransactionVariants(const std::vector<unsigned char>& vch) {
    // The body runs before the first test for the end, so empty input fails to decode instead of
    // giving an empty list; the caller relies on that when it takes the front element. Two copies
    // joined end to end make two rounds. Unlike DecodeTransactionBytes, stray bytes after the last
    // copy are an error, because they are read as one more transaction.
    CDataStream ss(vch, SERIALIZE_NETWORK, STREAM_VERSION);
    std::vector<CTransaction> vVariants;
    try {
        do {
            vVariants.emplace_back();
            ss >> vVariants.back();
        } while (!ss.empty());
    } catch (const std::exception&) {
        throw MakeRPCError(RPC_ERR_DESERIALIZATION, "TX decode failed");
    }
    return vVariants;
}

// The outputs the inputs spend, as the chain and the pool have them now.
// The pool lock is held only for these lookups.
void LoadSpentCoins(const CTransaction& tx, CCoinsView& viewEmpty, CCoinsViewCache& view) {
    // Without a chain view the cache stays on its empty base, and only outputs given by the caller
    // can be signed for.
    if (!pcoinsChainTip) return;
    LOCK(mempool.cs);
    CCoinsViewMemPool viewPool(*pcoinsChainTip, mempool);
    // The pool view is a local that serves only for this loop. ContainsCoins is called for its
    // side effect, pulling each spent transaction into the cache, so its result is ignored. The
    // base must go back to the empty view before returning, or the cache would refer to a
    // destroyed object and later lookups would reach for the pool without its lock.
    view.SetBaseView(viewPool);
    for (const CTxIn& txin : tx.vin)
        view.ContainsCoins(txin.prevout.hash);
    view.SetBaseView(viewEmpty);
}

// One bad key fails the whole command instead of being passed over. The error does not repeat the
// parameter, which would put key text into the reply.
void AddGivenKeys(const JSONArray& arrKeys, CBasicKeyStore& keystore) {
    for (const JSONValue& value : arrKeys) {
        CDastrelSecret secret;
        if (!secret.SetString(value.GetStr()) || !secret.IsValid())
            throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key");
        const CKey key = secret.GetKey();
        if (!key.IsValid()) throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key");
        keystore.AddKey(key);
    }
}

// Enters each given previous output into the local view (known outputs must
// agree) and, with given keys, the redeem script of a script-hash output.
void AddGivenOutputs(const JSONArray& arrOutputs, bool fGivenKeys, CCoinsViewCache& view,
                     CBasicKeyStore& keystore) {
    for (const JSONValue& value : arrOutputs) {
        // The parameter check made by the command covers the outer array only, so the type of each
        // element is tested here.
        if (value.type() != JSON_OBJ)
            throw MakeRPCError(RPC_ERR_DESERIALIZATION,
                               "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}");
        const JSONObject& prevOut = value.GetObj();
        CheckObjectParamTypes(prevOut, {{"txid", JSON_STR}, {"vout", JSON_INT}, {"scriptPubKey", JSON_STR}});

        const uint256 txid = ParseHashField(prevOut, "txid");
        const int nOut = prevOut["vout"].GetInt();
        if (nOut < 0) throw MakeRPCError(RPC_ERR_DESERIALIZATION, "vout must be positive");
        // The view lists every output up to this one: an index no block could
        // hold would only exhaust memory.
        if (static_cast<size_t>(nOut) >= MAX_OUTPUTS_PER_TRANSACTION)
            throw MakeRPCError(RPC_ERR_DESERIALIZATION, "vout out of range");
        const std::vector<unsigned char> vchScript = ParseHexField(prevOut, "scriptPubKey");
        const CScript scriptPubKey(vchScript.begin(), vchScript.end());

        // For a transaction the view does not know, this stays empty and is built up below; for a
        // known one it becomes a copy that is edited and stored back.
        CCoins coins;
        if (view.LookupCoins(txid, coins)) {
            // Scripts are compared only while the output is available. A spent or absent slot has
            // nothing to disagree with and simply takes the given script.
            if (coins.IsAvailable(static_cast<unsigned int>(nOut)) &&
                coins.vout[nOut].scriptPubKey != scriptPubKey)
                throw MakeRPCError(RPC_ERR_DESERIALIZATION, "Previous output scriptPubKey mismatch:\n" +
                                                                coins.vout[nOut].scriptPubKey.ToString() +
                                                                "\nvs:\n" + scriptPubKey.ToString());
        }
        // Grows and never shrinks. For output 2 of an unknown transaction the list becomes three
        // long, with slots 0 and 1 left as default outputs.
        if (coins.vout.size() <= static_cast<size_t>(nOut)) coins.vout.resize(static_cast<size_t>(nOut) + 1);
        coins.vout[nOut].scriptPubKey = scriptPubKey;
        // The amount is not known; signing does not need it.
        coins.vout[nOut].nValue = 0;
        // Stored inside the loop so that a later entry for the same txid finds this one: entries
        // for outputs 0 and 1 add up, and a second entry for output 0 with another script is
        // reported as a mismatch.
        view.SetCoins(txid, coins);

        // Redeem scripts are asked for only when signing with given keys, as the temporary key
        // store starts empty. When the wallet signs, its own scripts are used and nothing is added
        // to it.
        if (fGivenKeys && scriptPubKey.IsScriptHash()) {
            CheckObjectParamTypes(prevOut, {{"txid", JSON_STR},
                                            {"vout", JSON_INT},
                                            {"scriptPubKey", JSON_STR},
                                            {"redeemScript", JSON_STR}});
            const std::vector<unsigned char> vchRedeem =
                ParseHexValue(prevOut["redeemScript"], "redeemScript");
            keystore.AddCScript(CScript(vchRedeem.begin(), vchRedeem.end()));
        }
    }
}

int HashTypeFromName(const std::string& strName) {
    // Names must match exactly, including case and order: "NONE|ANYONECANPAY" is found, while
    // "none" and "ANYONECANPAY|NONE" are refused.
    static const std::map<std::string, int> mapHashTypes = {
        {"ALL", SIGHASH_ALL},       {"ALL|ANYONECANPAY", SIGHASH_ALL | SIGHASH_ANYONECANPAY},
        {"NONE", SIGHASH_NONE},     {"NONE|ANYONECANPAY", SIGHASH_NONE | SIGHASH_ANYONECANPAY},
        {"SINGLE", SIGHASH_SINGLE}, {"SINGLE|ANYONECANPAY", SIGHASH_SINGLE | SIGHASH_ANYONECANPAY},
    };
    const auto it = mapHashTypes.find(strName);
    if (it == mapHashTypes.end()) throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid sighash param");
    return it->second;
}

} // namespace

JSONValue SignRawTransactionCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 4) throw std::runtime_error(SignRawTransactionHelp());
    // The final true lets null stand for an omitted argument, which is why each optional parameter
    // below is tested for null as well as for presence.
    CheckArrayParamTypes(params, {JSON_STR, JSON_ARRAY, JSON_ARRAY, JSON_STR}, true);

    const std::vector<CTransaction> vVariants =
        DecodeTransactionVariants(ParseHexValue(params[0], "argument 1"));
    // The first copy is the frame of the result. From the other copies only signature scripts are
    // taken; their outputs and other fields are not used.
    CTransaction txMerged = vVariants.front();

    // Declared before the cache that refers to it, so that it is destroyed after it.
    CCoinsView viewEmpty;
    CCoinsViewCache view(viewEmpty);
    {
        // Only the lookups need the chain; the signing below, whose cost grows
        // with the inputs times the transaction's size, holds no lock but the
        // key store's for each key it takes.
        LOCK(cs_main);
        LoadSpentCoins(txMerged, viewEmpty, view);
    }

    // An empty array still counts as given: the command then signs with no key at all, leaves the
    // wallet alone and can only merge the signatures in the copies.
    const bool fGivenKeys = params.size() > 2 && !params[2].IsNull();
    CBasicKeyStore keystoreGiven;
    if (fGivenKeys)
        AddGivenKeys(params[2].GetArray(), keystoreGiven);
    else if (pwalletMain != nullptr)
        RequireUnlockedWallet();

    // Comes after the chain and pool lookups, so that the caller's scripts are compared with the
    // known ones.
    if (params.size() > 1 && !params[1].IsNull())
        AddGivenOutputs(params[1].GetArray(), fGivenKeys, view, keystoreGiven);

    // The casts give both branches one type, so the reference binds to the chosen store itself and
    // copies no keys.
    const CKeyStore& keystore = fGivenKeys || pwalletMain == nullptr
                                    ? static_cast<const CKeyStore&>(keystoreGiven)
                                    : static_cast<const CKeyStore&>(*pwalletMain);

    int nHashType = SIGHASH_ALL;
    if (params.size() > 3 && !params[3].IsNull()) nHashType = HashTypeFromName(params[3].GetStr());
    // The modifier is masked off first, so SINGLE and SINGLE|ANYONECANPAY both count as single.
    const bool fHashSingle = (nHashType & ~SIGHASH_ANYONECANPAY) == SIGHASH_SINGLE;

    bool fComplete = true;
    for (unsigned int i = 0; i < txMerged.vin.size(); i++) {
        CTxIn& txin = txMerged.vin[i];
        const CCoins* pcoins = view.AccessCoins(txin.prevout.hash);
        // An input whose output is unknown or spent keeps the script it had in the first copy. The
        // others are still handled: with three inputs and the second unknown, the first and third
        // are signed and "complete" is false.
        if (pcoins == nullptr || !pcoins->IsAvailable(txin.prevout.n)) {
            fComplete = false;
            continue;
        }
        const CScript prevPubKey = pcoins->vout[txin.prevout.n].scriptPubKey;

        // Emptied so that the merge starts from the new signature alone. Nothing is lost, since
        // the first copy is also among the variants merged below.
        txin.scriptSig.clear();
        // Without an output of its own index a single-output signature would
        // sign the value 1: such inputs take only the copies' signatures.
        if (!fHashSingle || i < txMerged.vout.size())
            SignTxInput(keystore, prevPubKey, txMerged, i, nHashType);

        // Each round merges the result so far with one more copy, so signatures from several
        // signers gather in one script. A copy with fewer inputs has nothing to offer at this
        // index and is passed over.
        for (const CTransaction& txVariant : vVariants)
            if (i < txVariant.vin.size())
                txin.scriptSig =
                    MergeScriptSigs(prevPubKey, txMerged, i, txin.scriptSig, txVariant.vin[i].scriptSig);

        // Whether signing succeeded is not asked above, because one signer may supply only part of
        // what the script needs; checking the merged script decides. A failure clears the flag but
        // keeps the script, so the hex can go on to the next signer.
        if (!VerifyScriptSig(txin.scriptSig, prevPubKey, txMerged, i,
                             SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING, 0))
            fComplete = false;
    }

    return JSONObject{{"hex", EncodeTransactionHex(txMerged)}, {"complete", fComplete}};
}
