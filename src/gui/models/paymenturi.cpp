/*
 * Reads a payment link into a recipient: the text form rewrites the prefix and passes a QUrl to
 * the other overload, which fills a local recipient and copies it out once each item is accepted.
 */
#include "gui/models/paymenturi.h"

#include "core/primitives/transaction.h"
#include "gui/models/dastrelunits.h"

#include <QUrlQuery>

namespace GUIUtil {

bool parsePaymentUri(const QUrl& uri, PaymentRecipient* pOut) {
    if (!uri.isValid() || uri.scheme() != QLatin1String("quorvelle")) return false;

    PaymentRecipient recipient;
    recipient.address = uri.path(QUrl::FullyDecoded);
    const QUrlQuery query(uri);
    for (auto [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        bool fRequired = false;
        if (key.startsWith(QLatin1String("req-"))) {
            // "req-amount" becomes "amount", so both spellings share the branches below.
            key.remove(0, 4);
            fRequired = true;
        }
        if (key == QLatin1String("label")) {
            recipient.label = value;
        } else if (key == QLatin1String("amount")) {
            // An empty amount counts as absent and does not fail the link.
            if (value.isEmpty()) continue;
            int64_t nAmount = 0;
            if (!DastrelUnits::parseAmount(DastrelUnits::QVL, value, &nAmount) || !IsValidAmount(nAmount))
                return false;
            recipient.amount = nAmount;
        } else if (fRequired) {
            return false;
        }
    }
    // A null pOut only checks the link.
    if (pOut) *pOut = recipient;
    return true;
}

bool parsePaymentUri(QString uri, PaymentRecipient* pOut) {
    // After "//" QUrl would take the address for a host and leave the path empty.
    if (uri.startsWith(QLatin1String("quorvelle://"))) uri.replace(0, 12, QStringLiteral("quorvelle:"));
    return parsePaymentUri(QUrl(uri), pOut);
}

} // namespace GUIUtil
