#include "gui/models/addresshint.h"

#include "core/base58.h"
#include "core/destination.h"
#include "core/settings.h"
#include "core/uint256.h"

#include <QCoreApplication>

#include <cstring>
#include <vector>

namespace {

// The key hash of the example address (the main network's
// "CWWKiogD2qCNE8gAPcBmP3oTK2WB3ahDXT").
constexpr unsigned char EXAMPLE_KEY_HASH[20] = {0x9a, 0x07, 0x96, 0x86, 0x2b, 0xc9, 0xdc, 0x61, 0x28, 0xb0,
                                                0x5a, 0xe4, 0x3d, 0xd1, 0x80, 0x77, 0x59, 0xe6, 0x6e, 0x07};

// The first character of the Base58 text of a version byte followed by 24
// equal bytes: with 0x00 the smallest key address of that version, with 0xff
// the largest (payload and check included).
QChar FirstCharacter(unsigned char nVersion, unsigned char nFill) {
    std::vector<unsigned char> vch(25, nFill);
    vch[0] = nVersion;
    return QLatin1Char(EncodeBase58(vch).at(0));
}

} // namespace

namespace GUIUtil {

QString addressPlaceholder() {
    const unsigned char nVersion =
        fTestNet ? CDastrelAddress::PUBKEY_ADDRESS_TEST : CDastrelAddress::PUBKEY_ADDRESS;
    const QChar first = FirstCharacter(nVersion, 0x00), last = FirstCharacter(nVersion, 0xff);
    const QString letters =
        first == last ? QString(first)
                      : QCoreApplication::translate("GUIUtil", "%1 or %2").arg(QString(first), QString(last));
    return QCoreApplication::translate("GUIUtil", "Enter a Quorvelle address (starts with %1)").arg(letters);
}

QString exampleAddress() {
    uint160 hash;
    std::memcpy(hash.begin(), EXAMPLE_KEY_HASH, sizeof(EXAMPLE_KEY_HASH));
    return QString::fromStdString(CDastrelAddress(CKeyID(hash)).ToString());
}

} // namespace GUIUtil
