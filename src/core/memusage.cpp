/*
 * Adds up the heap blocks of a transaction's input and output arrays and of the script in each
 * element.
 */
#include "core/memusage.h"

#include "core/primitives/transaction.h"

namespace memusage {

size_t TransactionHeapUsage(const CTransaction& tx) {
    size_t nUsage = VectorUsage(tx.vin) + VectorUsage(tx.vout);
    for (const CTxIn& txin : tx.vin)
        nUsage += VectorUsage(txin.scriptSig);
    for (const CTxOut& txout : tx.vout)
        nUsage += VectorUsage(txout.scriptPubKey);
    return nUsage;
}

} // namespace memusage
