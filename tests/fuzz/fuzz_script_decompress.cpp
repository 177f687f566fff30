// Stored (compressed) scripts and amounts as read from the coin database and
// the undo files, then the script walkers over whatever came out. Reading may
// fail with a stream error; nothing may crash, and what was read must store
// and read back unchanged.
#include "core/script/compress.h"
#include "core/script/script.h"
#include "core/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <string>
#include <vector>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

void WalkScript(const CScript& script) {
    (void)script.ToString();
    (void)script.CountSigOps(true);
    (void)script.CountSigOps(false);
    (void)script.HasOnlyPushes();
    (void)script.UsesMinimalPushes();
    (void)script.IsScriptHash();

    ScriptOpcode opcode;
    valtype vch;
    size_t nOps = 0;
    for (CScript::const_iterator pc = script.begin(); pc < script.end() && script.ReadOp(pc, opcode, vch);)
        nOps++;
    Check(nOps <= script.size());

    // The script as an unlocking script of a pay-to-script-hash output.
    CScript p2sh;
    p2sh << OP_HASH160 << valtype(20, 0x01) << OP_EQUAL;
    (void)p2sh.CountScriptHashSigOps(script);

    // Pattern removal only ever shrinks the script.
    CScript erased = script;
    const int nRemoved = erased.EraseAllOccurrences(CScript() << OP_CODESEPARATOR);
    Check(nRemoved >= 0 && erased.size() + static_cast<size_t>(nRemoved) == script.size());
    if (script.size() >= 2) {
        CScript pattern(script.begin(), script.begin() + 2);
        erased = script;
        const int n = erased.EraseAllOccurrences(pattern);
        Check(erased.size() + 2 * static_cast<size_t>(n) == script.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CDataStream ss(data, data + size, SERIALIZE_DISK, STREAM_VERSION);
    CScript script;
    try {
        ss >> CScriptCompactor(script);
    } catch (const std::ios_base::failure&) {
        WalkScript(CScript(data, data + size));
        return 0;
    }
    WalkScript(script);

    // What was read stores and reads back as the same script.
    CDataStream ssOut(SERIALIZE_DISK, STREAM_VERSION);
    ssOut << CScriptCompactor(script);
    CScript scriptAgain;
    ssOut >> CScriptCompactor(scriptAgain);
    Check(scriptAgain == script);
    Check(ssOut.empty());

    // The rest of the input as an amount code.
    try {
        const uint64_t nCode = ReadBase128Int<uint64_t>(ss);
        const uint64_t nAmount = DecompressTxOutAmount(nCode);
        if (nAmount <= 1000000000000000000ULL)
            Check(DecompressTxOutAmount(CompressTxOutAmount(nAmount)) == nAmount);
    } catch (const std::ios_base::failure&) {
    }
    return 0;
}
