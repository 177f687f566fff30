/*
 * Classifies output scripts and answers what follows from their shape: destinations, arguments
 * needed, and whether a key store owns them. MatchScriptTemplate is the centre: it tests for pay
 * to script hash, then walks the script against each template and gathers the variable parts as
 * solutions. The other script functions call it first and read the solutions by position, which is
 * valid only after it returned true. The two canonical checks at the end stand apart and test the
 * raw bytes of keys and signatures.
 */
#include "core/script/standard.h"

#include "core/key.h"
#include "core/keystore.h"
#include "core/util/logging.h"

#include <cstring>
#include <utility>

namespace {

// Key pushes in templates: a compressed key is 33 bytes; the upper bound
// leaves room for forms the interpreter would still accept as data.
constexpr size_t MIN_TEMPLATE_PUBKEY_SIZE = 33;
constexpr size_t MAX_TEMPLATE_PUBKEY_SIZE = 120;

// Copies 20 bytes without looking at the length, so the caller must pass at least that many.
// Solutions of the two hash shapes have exactly 20.
uint160 Uint160FromBytes(const valtype& vch) {
    uint160 n;
    std::memcpy(n.begin(), vch.data(), uint160::size());
    return n;
}

bool IsTemplatePubKeySize(size_t nSize) {
    return nSize >= MIN_TEMPLATE_PUBKEY_SIZE && nSize <= MAX_TEMPLATE_PUBKEY_SIZE;
}

// The template table, in the order the matcher tries it.
const std::vector<std::pair<TxOutputType, CScript>>& GetTemplates() {
    // Built once, on the first call. The placeholders, such as OP_PUBKEY and OP_TEMPLATE_SMALLINT,
    // stand for a class of script items and are compared by rule in MatchOneTemplate, not
    // literally.
    static const std::vector<std::pair<TxOutputType, CScript>> templates = [] {
        std::vector<std::pair<TxOutputType, CScript>> v;
        CScript pubkey;
        pubkey << OP_PUBKEY << OP_CHECKSIG;
        v.emplace_back(TX_PUBKEY, pubkey);
        CScript pubkeyhash;
        pubkeyhash << OP_DUP << OP_HASH160 << OP_PUBKEYHASH << OP_EQUALVERIFY << OP_CHECKSIG;
        v.emplace_back(TX_PUBKEYHASH, pubkeyhash);
        CScript multisig;
        multisig << OP_TEMPLATE_SMALLINT << OP_TEMPLATE_PUBKEYS << OP_TEMPLATE_SMALLINT << OP_CHECKMULTISIG;
        v.emplace_back(TX_MULTISIG, multisig);
        return v;
    }();
    return templates;
}

// BadCounts is kept apart from NoMatch so that the caller can stop at once and still report the
// multisig type.
enum class MatchResult { NoMatch, Match, BadCounts };

// Walks the script and one template in step, collecting the solutions.
MatchResult MatchOneTemplate(const CScript& script, const CScript& tpl, TxOutputType type,
                             std::vector<valtype>& vSolutions) {
    // The caller passes the same vector for each template, so parts gathered by a failed attempt
    // must go first.
    vSolutions.clear();
    CScript::const_iterator pc1 = script.begin();
    CScript::const_iterator pc2 = tpl.begin();
    ScriptOpcode opcode1, opcode2;
    valtype vch1, vch2;

    while (true) {
        // Both must end together, and this is tested before reading because a read at the end
        // fails. If only one has ended, its read below gives NoMatch.
        if (pc1 == script.end() && pc2 == tpl.end()) {
            if (type == TX_MULTISIG) {
                const unsigned int m = vSolutions.front()[0];
                const unsigned int n = vSolutions.back()[0];
                // OP_2, three keys, OP_3 gives 5 solutions, equal to 3 + 2, and matches. With only
                // two keys there are 4 and the counts are bad.
                if (m < 1 || n < 1 || m > n || vSolutions.size() != n + 2) return MatchResult::BadCounts;
            }
            return MatchResult::Match;
        }
        if (!script.ReadOp(pc1, opcode1, vch1)) return MatchResult::NoMatch;
        if (!tpl.ReadOp(pc2, opcode2, vch2)) return MatchResult::NoMatch;

        if (opcode2 == OP_TEMPLATE_PUBKEYS) {
            // Takes keys until an operation carries data of another size, normally the closing
            // OP_n. No key at all is accepted here and caught by the final count test.
            while (IsTemplatePubKeySize(vch1.size())) {
                vSolutions.push_back(vch1);
                if (!script.ReadOp(pc1, opcode1, vch1)) break;
            }
            if (!tpl.ReadOp(pc2, opcode2, vch2)) return MatchResult::NoMatch;
            // The script's current operation now meets the next template item.
        }

        if (opcode2 == OP_PUBKEY) {
            if (!IsTemplatePubKeySize(vch1.size())) return MatchResult::NoMatch;
            vSolutions.push_back(vch1);
        } else if (opcode2 == OP_PUBKEYHASH) {
            if (vch1.size() != uint160::size()) return MatchResult::NoMatch;
            vSolutions.push_back(vch1);
        } else if (opcode2 == OP_TEMPLATE_SMALLINT) {
            // OP_0 lies outside the consecutive run OP_1 to OP_16, so it has its own branch. In
            // the run, OP_3 gives OP_3 - OP_1 + 1 = 3.
            if (opcode1 == OP_0) {
                vSolutions.push_back(valtype(1, 0));
            } else if (opcode1 >= OP_1 && opcode1 <= OP_16) {
                vSolutions.push_back(valtype(1, static_cast<unsigned char>(opcode1 - OP_1 + 1)));
            } else {
                return MatchResult::NoMatch;
            }
        } else if (opcode1 != opcode2 || vch1 != vch2) {
            return MatchResult::NoMatch;
        }
    }
}

// The single destination of an already matched script.
bool DestinationFromSolutions(TxOutputType type, const std::vector<valtype>& vSolutions,
                              CDestination& destRet) {
    switch (type) {
    case TX_PUBKEY:
        destRet = CPubKey(vSolutions[0]).GetID();
        return true;
    case TX_PUBKEYHASH:
        destRet = CKeyID(Uint160FromBytes(vSolutions[0]));
        return true;
    case TX_SCRIPTHASH:
        destRet = CScriptID(Uint160FromBytes(vSolutions[0]));
        return true;
    // Multisig ends up here, since it names several keys rather than one destination.
    default:
        return false;
    }
}

// Answers ownership by a lookup for each kind of destination. It keeps only a reference, so the
// key store must outlive it.
class CIsMineVisitor : public boost::static_visitor<bool> {
public:
    explicit CIsMineVisitor(const CKeyStore& keystoreIn) : keystore(keystoreIn) {}
    bool operator()(const CNoDestination&) const { return false; }
    bool operator()(const CKeyID& keyID) const { return keystore.HaveKey(keyID); }
    bool operator()(const CScriptID& scriptID) const { return keystore.HaveCScript(scriptID); }

private:
    const CKeyStore& keystore;
};

} // namespace

const char* GetOutputTypeName(TxOutputType type) {
    switch (type) {
    case TX_NONSTANDARD:
        return "nonstandard";
    case TX_PUBKEY:
        return "pubkey";
    case TX_PUBKEYHASH:
        return "pubkeyhash";
    case TX_SCRIPTHASH:
        return "scripthash";
    case TX_MULTISIG:
        return "multisig";
    }
    return nullptr;
}

bool MatchScriptTemplate(const CScript& scriptPubKey, TxOutputType& typeRet,
                         std::vector<valtype>& vSolutionsRet) {
    // Pay to script hash has a fixed 23-byte form and is recognised first.
    if (scriptPubKey.IsScriptHash()) {
        typeRet = TX_SCRIPTHASH;
        // The 23 bytes are OP_HASH160, the push length, the id at offsets 2 to 21, and OP_EQUAL.
        vSolutionsRet.assign(1, valtype(scriptPubKey.begin() + 2, scriptPubKey.begin() + 22));
        return true;
    }

    for (const auto& entry : GetTemplates()) {
        switch (MatchOneTemplate(scriptPubKey, entry.second, entry.first, vSolutionsRet)) {
        case MatchResult::Match:
            typeRet = entry.first;
            return true;
        case MatchResult::BadCounts:
            // The solutions stay filled here, unlike on a miss, but callers must not use them as a
            // valid m, keys, n list.
            typeRet = entry.first;
            return false;
        case MatchResult::NoMatch:
            // Leaves only the switch; the loop goes on to the next template.
            break;
        }
    }

    vSolutionsRet.clear();
    typeRet = TX_NONSTANDARD;
    return false;
}

bool IsStandardOutputScript(const CScript& scriptPubKey) {
    TxOutputType type;
    std::vector<valtype> vSolutions;
    if (!MatchScriptTemplate(scriptPubKey, type, vSolutions)) return false;
    if (type == TX_MULTISIG) {
        const unsigned int m = vSolutions.front()[0];
        const unsigned int n = vSolutions.back()[0];
        // The matcher accepts up to 16 keys, so the limit of 3 is what this adds: 2-of-3 passes,
        // while 2-of-4 matches but is not standard.
        if (n < 1 || n > 3 || m < 1 || m > n) return false;
    }
    return type != TX_NONSTANDARD;
}

bool DestinationFromScript(const CScript& scriptPubKey, CDestination& destRet) {
    TxOutputType type;
    std::vector<valtype> vSolutions;
    if (!MatchScriptTemplate(scriptPubKey, type, vSolutions)) return false;
    return DestinationFromSolutions(type, vSolutions, destRet);
}

bool DestinationsFromScript(const CScript& scriptPubKey, TxOutputType& typeRet,
                            std::vector<CDestination>& vDestinationsRet, int& nRequiredRet) {
    // Cleared before matching, so a failed call leaves no destinations of an earlier script.
    // nRequiredRet, however, keeps its old value when nothing matches.
    vDestinationsRet.clear();
    std::vector<valtype> vSolutions;
    if (!MatchScriptTemplate(scriptPubKey, typeRet, vSolutions)) return false;

    if (typeRet == TX_MULTISIG) {
        nRequiredRet = vSolutions.front()[0];
        for (size_t i = 1; i + 1 < vSolutions.size(); i++)
            vDestinationsRet.push_back(CPubKey(vSolutions[i]).GetID());
        return true;
    }

    nRequiredRet = 1;
    CDestination dest;
    if (!DestinationFromSolutions(typeRet, vSolutions, dest)) return false;
    vDestinationsRet.push_back(dest);
    return true;
}

CScript GetScriptForDestination(const CDestination& dest) {
    CScript script;
    script.SetDestination(dest);
    return script;
}

int CountExpectedSigArgs(TxOutputType type, const std::vector<valtype>& vSolutions) {
    switch (type) {
    case TX_PUBKEY:
        return 1;
    case TX_PUBKEYHASH:
        return 2;
    case TX_SCRIPTHASH:
        // Counts the redeem script alone; whatever that script itself needs has to be counted from
        // its own solutions.
        return 1;
    case TX_MULTISIG:
        if (vSolutions.empty() || vSolutions.front().empty()) return -1;
        // The solution byte is m, so 2-of-3 gives 2 + 1 = 3.
        return vSolutions.front()[0] + 1;
    default:
        return -1;
    }
}

int CountKeysHeld(const std::vector<valtype>& vPubKeys, const CKeyStore& keystore) {
    int nHeld = 0;
    for (const valtype& vchPubKey : vPubKeys) {
        if (keystore.HaveKey(CPubKey(vchPubKey).GetID())) nHeld++;
    }
    return nHeld;
}

// For a script id this asks only whether the redeem script is stored. The overload for scripts
// goes further and looks at whether the keys inside it are held.
bool IsMine(const CKeyStore& keystore, const CDestination& dest) {
    return boost::apply_visitor(CIsMineVisitor(keystore), dest);
}

bool IsMine(const CKeyStore& keystore, const CScript& scriptPubKey) {
    TxOutputType type;
    std::vector<valtype> vSolutions;
    if (!MatchScriptTemplate(scriptPubKey, type, vSolutions)) return false;

    switch (type) {
    case TX_PUBKEY:
        return keystore.HaveKey(CPubKey(vSolutions[0]).GetID());
    case TX_PUBKEYHASH:
        return keystore.HaveKey(CKeyID(Uint160FromBytes(vSolutions[0])));
    case TX_SCRIPTHASH: {
        CScript redeemScript;
        if (!keystore.GetCScript(CScriptID(Uint160FromBytes(vSolutions[0])), redeemScript)) return false;
        // The redeem script is judged as if it were an output script, so the key rules of its own
        // shape apply.
        return IsMine(keystore, redeemScript);
    }
    case TX_MULTISIG: {
        const std::vector<valtype> vPubKeys(vSolutions.begin() + 1, vSolutions.end() - 1);
        // All keys must be held, not just m: with two keys of a 2-of-3 the store could sign, but 2
        // differs from 3 and the output is not counted as its own, as other key holders may have a
        // say in it.
        return CountKeysHeld(vPubKeys, keystore) == static_cast<int>(vPubKeys.size());
    }
    default:
        return false;
    }
}

bool IsCanonicalPubKey(const valtype& vchPubKey) {
    // Must come first, as it makes the prefix byte readable; the prefix then fixes the one length
    // allowed.
    if (vchPubKey.size() < 33) return LogError("Non-canonical public key: too short");
    if (vchPubKey[0] == 0x04) {
        if (vchPubKey.size() != 65)
            return LogError("Non-canonical public key: invalid length for uncompressed key");
    } else if (vchPubKey[0] == 0x02 || vchPubKey[0] == 0x03) {
        if (vchPubKey.size() != 33)
            return LogError("Non-canonical public key: invalid length for compressed key");
    } else {
        return LogError("Non-canonical public key: compressed nor uncompressed");
    }
    return true;
}

bool IsCanonicalSignature(const valtype& vchSig) {
    // Layout: 0x30 <total> 0x02 <lenR> R 0x02 <lenS> S <hashtype>
    const size_t nLen = vchSig.size();
    // Seven bytes are framing and hash type, so 9 leaves one byte each for R and S, and 73 leaves
    // 33 each: 32 bytes plus a leading zero.
    if (nLen < 9) return LogError("Non-canonical signature: too short");
    if (nLen > 73) return LogError("Non-canonical signature: too long");
    // Drops the 0x80 flag before the range test, so 0x81 is judged as 1.
    const unsigned char nHashType = vchSig[nLen - 1] & ~0x80;
    if (nHashType < 1 || nHashType > 3) return LogError("Non-canonical signature: unknown hashtype byte");
    if (vchSig[0] != 0x30) return LogError("Non-canonical signature: wrong type");
    // The marker does not count the type byte, itself or the hash-type byte, hence 3 less than the
    // whole.
    if (vchSig[1] != nLen - 3) return LogError("Non-canonical signature: wrong length marker");
    const size_t nLenR = vchSig[3];
    // Keeps the read of the S length inside the vector. In a 71-byte signature with a 32-byte R it
    // sits at index 37, and 32 + 32 + 7 = 71 passes the next test.
    if (5 + nLenR >= nLen) return LogError("Non-canonical signature: S length misplaced");
    const size_t nLenS = vchSig[5 + nLenR];
    if (nLenR + nLenS + 7 != nLen) return LogError("Non-canonical signature: R+S length mismatch");

    const unsigned char* R = &vchSig[4];
    if (vchSig[2] != 0x02) return LogError("Non-canonical signature: R value type mismatch");
    if (nLenR == 0) return LogError("Non-canonical signature: R length is zero");
    if (R[0] & 0x80) return LogError("Non-canonical signature: R value negative");
    // A leading zero is allowed only where the next byte has its top bit set and would otherwise
    // read as negative: 00 80 passes, 00 7f does not.
    if (nLenR > 1 && R[0] == 0x00 && !(R[1] & 0x80))
        return LogError("Non-canonical signature: R value excessively padded");

    const unsigned char* S = &vchSig[6 + nLenR];
    if (vchSig[4 + nLenR] != 0x02) return LogError("Non-canonical signature: S value type mismatch");
    // Has to precede the sign test: with no S bytes, S[0] would be the hash-type byte.
    if (nLenS == 0) return LogError("Non-canonical signature: S length is zero");
    if (S[0] & 0x80) return LogError("Non-canonical signature: S value negative");
    if (nLenS > 1 && S[0] == 0x00 && !(S[1] & 0x80))
        return LogError("Non-canonical signature: S value excessively padded");
    return true;
}
