// Where coins can be paid: the identifier of a public key (CKeyID), the
// identifier of a redeem script (CScriptID), or nowhere (CNoDestination).
// Both identifiers are the 160-bit Sha256Ripemd160 of the key's or script's
// bytes; they are distinct types so that one is never taken for the other.
#pragma once

#include "core/uint256.h"

#include <boost/variant.hpp>

#include <ostream>

// The identifier of a public key: Sha256Ripemd160 of its used bytes.
class CKeyID : public uint160 {
public:
    CKeyID() = default;
    explicit CKeyID(const uint160& in) : uint160(in) {}
};

// The identifier of a redeem script: Sha256Ripemd160 of the script's bytes.
class CScriptID : public uint160 {
public:
    CScriptID() = default;
    explicit CScriptID(const uint160& in) : uint160(in) {}
};

// No destination: every CNoDestination equals every other.
class CNoDestination {
public:
    friend bool operator==(const CNoDestination&, const CNoDestination&) { return true; }
    friend bool operator<(const CNoDestination&, const CNoDestination&) { return false; }
};

// Text for diagnostics (test failure messages print destinations this way).
inline std::ostream& operator<<(std::ostream& os, const CKeyID& id) {
    return os << "CKeyID(" << id.ToHex() << ")";
}
inline std::ostream& operator<<(std::ostream& os, const CScriptID& id) {
    return os << "CScriptID(" << id.ToHex() << ")";
}
inline std::ostream& operator<<(std::ostream& os, const CNoDestination&) {
    return os << "CNoDestination";
}

// A destination: no destination, a public-key identifier or a script
// identifier. Compared (==, <) first by alternative, then by value.
typedef boost::variant<CNoDestination, CKeyID, CScriptID> CDestination;
