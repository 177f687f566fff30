/*
 * Shrinks common output scripts to a one-byte code plus a hash or x coordinate, and amounts to
 * smaller integers, and turns both back. Compress tries the key-hash, script-hash and public-key
 * templates in turn and returns false for any other script, leaving its output vector untouched.
 * Its first output byte is the code; Decompress takes that code separately, with exactly
 * GetSpecialSize bytes of data. The two amount functions are each other's inverse and do not
 * depend on the scripts.
 */
#include "core/script/compress.h"

#include <algorithm>

bool CScriptCompactor::IsToKeyID(CKeyID& hash) const {
    // The size is tested first because the fixed indexes need all 25 bytes: three before the
    // 20-byte hash and two after it.
    if (script.size() == 25 && script[0] == OP_DUP && script[1] == OP_HASH160 && script[2] == 20 &&
        script[23] == OP_EQUALVERIFY && script[24] == OP_CHECKSIG) {
        std::copy(script.begin() + 3, script.begin() + 23, hash.begin());
        return true;
    }
    return false;
}

bool CScriptCompactor::IsToScriptID(CScriptID& hash) const {
    if (script.size() == 23 && script[0] == OP_HASH160 && script[1] == 20 && script[22] == OP_EQUAL) {
        std::copy(script.begin() + 2, script.begin() + 22, hash.begin());
        return true;
    }
    return false;
}

// On a false result pubkey may still have been set, since the 65-byte form is copied before its
// point is checked.
bool CScriptCompactor::IsToPubKey(CPubKey& pubkey) const {
    if (script.size() == 35 && script[0] == 33 && script[34] == OP_CHECKSIG &&
        (script[1] == 0x02 || script[1] == 0x03)) {
        pubkey.Set(script.begin() + 1, script.begin() + 34);
        return true;
    }
    if (script.size() == 67 && script[0] == 65 && script[66] == OP_CHECKSIG && script[1] == 0x04) {
        pubkey.Set(script.begin() + 1, script.begin() + 66);
        // Only a point can be rebuilt from x and the parity of y.
        return pubkey.IsValidPoint();
    }
    return false;
}

bool CScriptCompactor::Compress(std::vector<unsigned char>& out) const {
    CKeyID keyID;
    if (IsToKeyID(keyID)) {
        out.resize(21);
        out[0] = 0x00;
        std::copy(keyID.begin(), keyID.end(), out.begin() + 1);
        return true;
    }
    CScriptID scriptID;
    if (IsToScriptID(scriptID)) {
        out.resize(21);
        out[0] = 0x01;
        std::copy(scriptID.begin(), scriptID.end(), out.begin() + 1);
        return true;
    }
    CPubKey pubkey;
    if (IsToPubKey(pubkey)) {
        out.resize(33);
        // Bytes 1 to 32 are x in both key forms, so one copy serves both; the y of a long key is
        // dropped and only its parity kept in the code.
        std::copy(pubkey.begin() + 1, pubkey.begin() + 33, out.begin() + 1);
        if (pubkey[0] == 0x02 || pubkey[0] == 0x03) {
            out[0] = pubkey[0];
        } else {
            // 0x04 + the parity of y, taken from y's last byte.
            out[0] = static_cast<unsigned char>(0x04 | (pubkey[64] & 0x01));
        }
        return true;
    }
    return false;
}

unsigned int CScriptCompactor::GetSpecialSize(unsigned int nCode) {
    if (nCode == 0 || nCode == 1) return 20;
    if (nCode >= 2 && nCode <= 5) return 32;
    return 0;
}

bool CScriptCompactor::Decompress(unsigned int nCode, const std::vector<unsigned char>& in) {
    if (pscriptOut == nullptr)
        throw std::logic_error("CScriptCompactor: decompress into a script that is not writable");
    // The size test alone would let an unlisted code with empty data through, since GetSpecialSize
    // gives 0 for it.
    if (nCode >= nSpecialScripts || in.size() != GetSpecialSize(nCode)) return false;
    CScript& out = *pscriptOut;
    switch (nCode) {
    case 0x00:
        out.resize(25);
        out[0] = OP_DUP;
        out[1] = OP_HASH160;
        out[2] = 20;
        std::copy(in.begin(), in.end(), out.begin() + 3);
        out[23] = OP_EQUALVERIFY;
        out[24] = OP_CHECKSIG;
        return true;
    case 0x01:
        out.resize(23);
        out[0] = OP_HASH160;
        out[1] = 20;
        std::copy(in.begin(), in.end(), out.begin() + 2);
        out[22] = OP_EQUAL;
        return true;
    case 0x02:
    case 0x03:
        // Not checked against the curve: the stored bytes are given back.
        out.resize(35);
        out[0] = 33;
        out[1] = static_cast<unsigned char>(nCode);
        std::copy(in.begin(), in.end(), out.begin() + 2);
        out[34] = OP_CHECKSIG;
        return true;
    default: { // 0x04, 0x05
        unsigned char vch[33];
        // Codes 4 and 5 become the compressed-key prefixes 2 and 3, from which y is recomputed. If
        // x has no point the script is left as it was, because the resize comes later.
        vch[0] = static_cast<unsigned char>(nCode - 2);
        std::copy(in.begin(), in.end(), vch + 1);
        CPubKey pubkey(vch, vch + sizeof(vch));
        if (!pubkey.Decompress() || pubkey.size() != 65) return false;
        out.resize(67);
        out[0] = 65;
        std::copy(pubkey.begin(), pubkey.end(), out.begin() + 1);
        out[66] = OP_CHECKSIG;
        return true;
    }
    }
}

// Strips up to nine trailing zeros and packs their count e into the last decimal digit. 1230 gives
// e=1, d=3 and n=12, so 1 + (12*9 + 3 - 1)*10 + 1 = 1102. The result can reach about nine times
// the input, which fits 64 bits for amounts up to MAX_COIN_AMOUNT.
uint64_t CompressTxOutAmount(uint64_t n) {
    if (n == 0) return 0;
    int e = 0;
    while ((n % 10) == 0 && e < 9) {
        n /= 10;
        e++;
    }
    if (e < 9) {
        // The loop stopped before nine zeros, so d is 1 to 9, never 0, and base 9 is enough for
        // it.
        const int d = static_cast<int>(n % 10);
        n /= 10;
        return 1 + (n * 9 + d - 1) * 10 + e;
    }
    // Here the last digit may be 0, so n is stored whole: 5000000000 leaves n=5 and gives 50.
    return 1 + (n - 1) * 10 + 9;
}

uint64_t DecompressTxOutAmount(uint64_t x) {
    if (x == 0) return 0;
    // Undoes the 1 added to keep code 0 for amount 0. For 1102 this leaves 1101, so e=1 and x=110,
    // then d=3 and x=12, giving 123 and finally 1230.
    x--;
    int e = static_cast<int>(x % 10);
    x /= 10;
    uint64_t n = 0;
    if (e < 9) {
        const uint64_t d = (x % 9) + 1;
        x /= 9;
        n = x * 10 + d;
    } else {
        n = x + 1;
    }
    while (e > 0) {
        n *= 10;
        e--;
    }
    return n;
}
