// The compact stored form of output scripts and amounts, used by the coin
// records and the undo data.
//
//  - CScriptCompactor: a view on a CScript that writes and reads it as a
//    base-128 code followed by a payload. Codes 0..5 stand for the four
//    standard shapes (pay to key id, pay to script id, pay to a compressed or
//    an uncompressed key) and carry only the 20-byte id or the 32-byte x
//    coordinate; any other script is written whole as code = length + 6.
//  - CompressTxOutAmount / DecompressTxOutAmount: an amount re-coded so that
//    trailing decimal zeros cost nothing.
//
// Reading a forged length fails on the data actually present; it never
// reserves more than a batch beyond what has been read.
#pragma once

#include "core/destination.h"
#include "core/key.h"
#include "core/script/script.h"
#include "core/serialize.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

class CScriptCompactor {
public:
    // Codes below this stand for a standard shape.
    static constexpr unsigned int nSpecialScripts = 6;

    // A view that reads into and writes from the script.
    explicit CScriptCompactor(CScript& scriptIn) : script(scriptIn), pscriptOut(&scriptIn) {}
    // A view that can only be written.
    explicit CScriptCompactor(const CScript& scriptIn) : script(scriptIn), pscriptOut(nullptr) {}

    // 0x76 0xa9 0x14 <20 bytes> 0x88 0xac.
    bool IsToKeyID(CKeyID& hash) const;
    // 0xa9 0x14 <20 bytes> 0x87.
    bool IsToScriptID(CScriptID& hash) const;
    // 0x21 <33-byte key, first byte 2 or 3> 0xac, or 0x41 <65-byte key,
    // first byte 4, a valid curve point> 0xac.
    bool IsToPubKey(CPubKey& pubkey) const;

    // The code and payload of a standard shape; false for any other script.
    bool Compress(std::vector<unsigned char>& out) const;
    // Payload bytes that follow a special code: 20 for 0 and 1, 32 for 2..5,
    // 0 otherwise.
    static unsigned int GetSpecialSize(unsigned int nCode);
    // Rebuilds the script of a special code from its payload. False, script
    // unchanged, for a code above 5, a payload of the wrong size, or an x
    // coordinate (codes 4 and 5) that is not on the curve.
    bool Decompress(unsigned int nCode, const std::vector<unsigned char>& in);

    template <typename Stream> void Serialize(Stream& s) const {
        std::vector<unsigned char> compr;
        if (Compress(compr)) {
            s.write(reinterpret_cast<const char*>(compr.data()), compr.size());
            return;
        }
        WriteBase128Int(s, static_cast<uint64_t>(script.size()) + nSpecialScripts);
        if (!script.empty()) s.write(reinterpret_cast<const char*>(script.data()), script.size());
    }

    template <typename Stream> void Unserialize(Stream& s) {
        if (pscriptOut == nullptr)
            throw std::logic_error("CScriptCompactor: read into a script that is not writable");
        const uint64_t nCode = ReadBase128Int<uint64_t>(s);
        if (nCode < nSpecialScripts) {
            std::vector<unsigned char> vch(GetSpecialSize(static_cast<unsigned int>(nCode)));
            s.read(reinterpret_cast<char*>(vch.data()), vch.size());
            // A key that cannot be restored leaves the script as it was.
            Decompress(static_cast<unsigned int>(nCode), vch);
            return;
        }
        // Grown batch by batch, each read before the next is allocated.
        const uint64_t nSize = nCode - nSpecialScripts;
        CScript& out = *pscriptOut;
        out.clear();
        uint64_t nDone = 0;
        while (nDone < nSize) {
            const size_t nBatch =
                static_cast<size_t>(std::min<uint64_t>(nSize - nDone, MAX_VECTOR_BATCH_BYTES));
            out.resize(static_cast<size_t>(nDone) + nBatch);
            s.read(reinterpret_cast<char*>(out.data() + nDone), nBatch);
            nDone += nBatch;
        }
    }

private:
    const CScript& script;
    CScript* const pscriptOut;
};

// Amount coding of stored outputs; 0 maps to 0 both ways, and decoding gives
// back every amount up to 2 * 10^18, far beyond any valid amount. (Larger
// values wrap modulo 2^64 and do not round-trip.)
uint64_t CompressTxOutAmount(uint64_t n);
uint64_t DecompressTxOutAmount(uint64_t x);
