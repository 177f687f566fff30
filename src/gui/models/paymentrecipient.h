// One payment target: filled by the payment-URI reader and the send entries,
// paid by the wallet model.
#pragma once

#include <QString>

#include <cstdint>

struct PaymentRecipient {
    QString address;
    QString label;
    // Base units.
    int64_t amount = 0;
};
