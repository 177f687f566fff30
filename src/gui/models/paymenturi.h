// The reader of payment URIs: "quorvelle:" ADDRESS, optionally "?" and items
// KEY=VALUE joined by "&", percent-encoded. "amount" is in whole coins (QVL),
// "label" is copied, "req-" marks an item the reader must understand, other
// items are ignored. The address is not checked here.
#pragma once

#include "gui/models/paymentrecipient.h"

#include <QString>
#include <QUrl>

namespace GUIUtil {

// False for another scheme, an amount that does not parse or lies outside the
// money range, or a required item other than "label" and "amount". The
// recipient is written only on success.
bool parsePaymentUri(const QUrl& uri, PaymentRecipient* pOut);
// The same for text; "quorvelle://" reads like "quorvelle:".
bool parsePaymentUri(QString uri, PaymentRecipient* pOut);

} // namespace GUIUtil
