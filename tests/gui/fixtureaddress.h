// Addresses for the GUI tests and screenshots that need one but no wallet:
// main-network key addresses whose key ids hash a seed text; and the
// conversions the tests use between address texts, key ids and destinations.
#pragma once

#include "core/base58.h"
#include "core/hash.h"
#include "core/settings.h"

#include <QString>

#include <string>

inline QString FixtureAddress(const std::string& strSeed = "fixture") {
    const CKeyID keyID(Sha256Ripemd160(strSeed));
    return QString::fromStdString(CDastrelAddress(CDestination(keyID)).ToString());
}

// The address text of a key id, and the destination of an address text.
inline QString AddressOf(const CKeyID& keyID) {
    return QString::fromStdString(CDastrelAddress(keyID).ToString());
}

inline CDestination DestinationOf(const QString& address) {
    return CDastrelAddress(address.toStdString()).Get();
}

// A key address of the test network while the main network is active.
inline QString OtherNetworkAddress() {
    fTestNet = true;
    const QString address = FixtureAddress("other network");
    fTestNet = false;
    return address;
}
