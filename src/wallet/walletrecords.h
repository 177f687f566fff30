// The values of the wallet file's records beyond the plain ones: key-pool
// entries, account records, old-style key records and accounting entries.
//
// Several values start with a version field: a 4-byte signed integer that
// writers fill with the stream's version and readers skip. Hash streams leave
// it out (no record is hashed).
#pragma once

#include "core/key.h"
#include "core/serialize.h"
#include "core/streams.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace wallet_detail {

template <typename Stream> void WriteVersionField(Stream& s) {
    if (!(s.GetType() & SERIALIZE_HASH)) s << static_cast<int32_t>(s.GetVersion());
}
// Returns the field's value (the stream's version when there is none).
template <typename Stream> int32_t ReadVersionField(Stream& s) {
    int32_t nVersion = s.GetVersion();
    if (!(s.GetType() & SERIALIZE_HASH)) s >> nVersion;
    return nVersion;
}

} // namespace wallet_detail

// The free-form values of a wallet transaction or accounting entry.
typedef std::map<std::string, std::string> mapValue_t;

// A key of the key pool: when it was made and its public key ("pool").
class CKeyPoolEntry {
public:
    int64_t nTime = 0;
    CPubKey vchPubKey;

    CKeyPoolEntry() = default;
    CKeyPoolEntry(int64_t nTimeIn, const CPubKey& vchPubKeyIn) : nTime(nTimeIn), vchPubKey(vchPubKeyIn) {}

    template <typename Stream> void Serialize(Stream& s) const {
        wallet_detail::WriteVersionField(s);
        s << nTime << vchPubKey;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        wallet_detail::ReadVersionField(s);
        s >> nTime >> vchPubKey;
    }
};

// An account's current receiving key ("acc").
class CAccountRecord {
public:
    CPubKey vchPubKey;

    // An invalid key.
    void SetNull() { vchPubKey = CPubKey(); }

    template <typename Stream> void Serialize(Stream& s) const {
        wallet_detail::WriteVersionField(s);
        s << vchPubKey;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        wallet_detail::ReadVersionField(s);
        s >> vchPubKey;
    }
};

// An old-style private key record ("wkey"); only read and erased, never
// written by this system.
class CWalletKey {
public:
    CPrivKey vchPrivKey;
    int64_t nTimeCreated = 0;
    int64_t nTimeExpires = 0;
    std::string strComment;

    template <typename Stream> void Serialize(Stream& s) const {
        wallet_detail::WriteVersionField(s);
        s << vchPrivKey << nTimeCreated << nTimeExpires << strComment;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        wallet_detail::ReadVersionField(s);
        s >> vchPrivKey >> nTimeCreated >> nTimeExpires >> strComment;
    }
};

// A movement of an amount between two accounts inside the wallet
// ("acentry"). The account and the entry number live in the record's key.
//
// The stored comment field carries, when the entry has extra data (an order
// position, values or kept extra bytes), a zero byte, the values with "n" =
// the order position as decimal text, and the extra bytes; readers split it
// again. A comment that itself holds a zero byte cannot be stored.
class CAccountEntry {
public:
    std::string strAccount;
    int64_t nAmount = 0; // negative for a debit
    int64_t nTime = 0;
    std::string strOtherAccount;
    std::string strComment;
    // Never holds "n" outside serialization.
    mapValue_t mapValue;
    int64_t nOrderPos = -1; // -1: none assigned
    uint64_t nEntryNumber = 0;
    // Bytes found after the values in a stored comment field, written back
    // unchanged.
    std::vector<char> vchExtra;

    bool HasExtraData() const { return nOrderPos != -1 || !mapValue.empty() || !vchExtra.empty(); }

    template <typename Stream> void Serialize(Stream& s) const {
        wallet_detail::WriteVersionField(s);
        s << nAmount << nTime << strOtherAccount;
        if (!HasExtraData()) {
            s << strComment;
            return;
        }
        mapValue_t mapStored = mapValue;
        if (nOrderPos != -1) mapStored["n"] = std::to_string(nOrderPos);
        CDataStream ss(s.GetType(), s.GetVersion());
        ss << mapStored;
        std::string strStored = strComment;
        strStored += '\0';
        strStored.append(ss.begin(), ss.end());
        strStored.append(vchExtra.begin(), vchExtra.end());
        s << strStored;
    }

    template <typename Stream> void Unserialize(Stream& s) {
        const int32_t nVersion = wallet_detail::ReadVersionField(s);
        s >> nAmount >> nTime >> strOtherAccount >> strComment;
        mapValue.clear();
        vchExtra.clear();
        nOrderPos = -1;
        const size_t nSep = strComment.find('\0');
        if (nSep == std::string::npos) return;
        CDataStream ss(strComment.begin() + nSep + 1, strComment.end(), s.GetType(), nVersion);
        ss >> mapValue;
        vchExtra.assign(ss.begin(), ss.end());
        strComment.erase(nSep);
        const auto mi = mapValue.find("n");
        if (mi != mapValue.end()) {
            nOrderPos = std::strtoll(mi->second.c_str(), nullptr, 10);
            mapValue.erase(mi);
        }
    }
};
