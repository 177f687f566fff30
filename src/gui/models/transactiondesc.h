// The details page of one wallet transaction, as HTML for the transaction
// details dialog: status, date, source and destination, every credit and
// debit with the fee, the net amount, message and comment, the transaction
// id, a note on generated coins and, with "-debug", the raw transaction and
// its inputs. Amounts are always in whole coins (QVL).
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

class CWallet;
class CWalletTx;

class TransactionDesc : public QObject {
    Q_OBJECT

public:
    // The page; a null text (isNull()) while cs_main or the wallet's lock is
    // busy, which it tries once each: the caller asks again shortly. A wallet
    // transaction with an amount outside the money range throws
    // std::runtime_error.
    static QString renderHtml(const CWallet& wallet, const CWalletTx& wtx);
    // The status sentence of the page. The caller holds cs_main and then
    // cs_wallet.
    static QString statusText(const CWalletTx& wtx);

private:
    TransactionDesc() = default;
};
