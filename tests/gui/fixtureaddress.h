// Addresses for the GUI tests and screenshots that need one but no wallet:
// main-network key addresses whose key ids hash a seed text.
#pragma once

#include "core/base58.h"
#include "core/hash.h"

#include <QString>

#include <string>

inline QString FixtureAddress(const std::string& strSeed = "fixture") {
    const CKeyID keyID(Sha256Ripemd160(strSeed));
    return QString::fromStdString(CDastrelAddress(CDestination(keyID)).ToString());
}
