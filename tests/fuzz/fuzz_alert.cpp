// Network alerts as peers send them ("alert"). The signature check comes
// before the body is parsed, so a fuzzer could never get past it with the
// network's key; here a key of this process's own is put in force and signs
// what the fuzzer gives. With the first byte even, the rest is the body as
// signed; with it odd, the rest is a whole unsigned "alert" payload (which
// must be refused at the signature). Either may fail with a stream error;
// nothing may crash, and an accepted alert must be stored, active and
// printable.
#include "core/hash.h"
#include "core/key.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "net/alert.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <vector>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

const CKey& AlertKey() {
    static const CKey key = [] {
        CKey k;
        k.GenerateNew(false);
        const CPubKey pub = k.GetPubKey();
        strAlertPublicKey = HexEncode(pub.begin(), pub.end());
        return k;
    }();
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CKey& key = AlertKey();
    if (size == 0) return 0;
    {
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }

    CAlert alert;
    const bool fSigned = (data[0] & 1) == 0;
    if (fSigned) {
        alert.vchAlertBody.assign(data + 1, data + size);
        Check(key.Sign(DoubleSha256(alert.vchAlertBody), alert.vchAlertSignature));
    } else {
        CDataStream ss(data + 1, data + size, SERIALIZE_NETWORK, STREAM_VERSION);
        try {
            ss >> alert;
        } catch (const std::ios_base::failure&) {
            return 0;
        }
    }

    bool fAccepted = false;
    try {
        fAccepted = alert.ProcessReceived(false);
    } catch (const std::ios_base::failure&) {
        return 0;
    }
    if (!fAccepted) return 0;
    // Nothing unsigned by the key in force is ever accepted.
    Check(fSigned);
    Check(alert.IsActive());
    const CAlert stored = CAlert::FindByHash(alert.GetHash());
    Check(!stored.IsEmpty());
    Check(stored.vchAlertBody == alert.vchAlertBody);
    Check(!stored.ToString().empty());
    return 0;
}
