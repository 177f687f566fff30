/*
 * Estimates size, priority, fee and change for a chosen set of inputs, and words the priority for
 * display. One pass over the pay amounts sets the low and dust flags, one over the inputs sums
 * value, depth weight and bytes, and the fee and change follow from these. The steps build on each
 * other: size comes before priority, priority before the fee, and the fee before change, which may
 * then raise the fee again.
 */
#include "gui/coincontrolsummary.h"

#include "core/primitives/transaction.h"
#include "core/script/script.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

constexpr unsigned int OUTPUT_BYTES = 34;
constexpr unsigned int FIXED_BYTES = 10;
// A high-priority transaction below this size needs no minimum fee.
constexpr unsigned int FREE_SIZE_LIMIT = 5000;

bool IsDust(int64_t nValue) {
    CScript script;
    script.resize(24, 0);
    return CTxOut(nValue, script).IsDustOutput();
}

} // namespace

CoinControlSummary ComputeCoinControlSummary(const std::vector<int64_t>& payAmounts,
                                             const std::vector<CoinControlInput>& inputs,
                                             int64_t nTransactionFee, int64_t nBaseTxFee) {
    CoinControlSummary s;
    for (const int64_t a : payAmounts) {
        s.payAmount += a;
        if (a <= 0) continue;
        if (a < COIN_CONTROL_LOW_OUTPUT) {
            s.lowOutputCount++;
            s.lowOutput = true;
        }
        if (IsDust(a)) s.dust = true;
    }

    unsigned int inputBytes = 0;
    double priorityInputs = 0;
    for (const CoinControlInput& in : inputs) {
        s.quantity++;
        s.amount += in.value;
        priorityInputs += static_cast<double>(in.value) * (in.depth + 1);
        inputBytes += in.bytes;
    }
    // Without inputs the payment sum and the output flags are still returned, while fee and change
    // stay 0.
    if (s.quantity == 0) return s;

    // One output more than there are recipients, for the change: a 148-byte input and one
    // recipient give 148 + 68 + 10 = 226 bytes.
    const unsigned int outputBytes = payAmounts.empty()
                                         ? 2 * OUTPUT_BYTES
                                         : OUTPUT_BYTES * static_cast<unsigned int>(payAmounts.size() + 1);
    s.bytes = inputBytes + outputBytes + FIXED_BYTES;
    s.priority = priorityInputs / s.bytes;
    s.hasPriority = true;
    const int64_t fee = nTransactionFee * (1 + s.bytes / 1000);
    const int64_t minFee = s.priority > COIN_CONTROL_FREE_PRIORITY && s.bytes < FREE_SIZE_LIMIT
                               ? 0
                               : nBaseTxFee * (1 + s.bytes / 1000 + s.lowOutputCount);
    s.payFee = std::max(fee, minFee);

    if (s.payAmount > 0) {
        s.change = s.amount - s.payFee - s.payAmount;
        // With a positive base fee this holds only if the minimum was waived above. What the fee
        // gains below is taken from the change, so the amount still equals payment plus fee plus
        // change.
        if (s.payFee < nBaseTxFee) {
            if (s.lowOutput) {
                const int64_t newFee = s.lowOutputCount * nBaseTxFee;
                s.change -= newFee - s.payFee;
                s.payFee = newFee;
            } else if (s.change > 0 && s.change < COIN_CONTROL_LOW_OUTPUT) {
                // With a base fee of 10000 and a fee of 0, a change of 4000 becomes fee entirely,
                // while a change of 50000 pays 10000 and leaves 40000.
                if (s.change < nBaseTxFee) {
                    s.payFee += s.change;
                    s.change = 0;
                } else {
                    s.change -= nBaseTxFee - s.payFee;
                    s.payFee = nBaseTxFee;
                }
            }
        }
        if (s.change > 0 && s.change < COIN_CONTROL_LOW_OUTPUT && IsDust(s.change)) {
            s.payFee += s.change;
            s.change = 0;
        }
        // No change output is made, so its bytes go; the fee stays as computed with them.
        if (s.change == 0) s.bytes -= OUTPUT_BYTES;
    }
    s.afterFee = std::max<int64_t>(0, s.amount - s.payFee);
    return s;
}

// A priority of 1e12 reads "high": divided by 1000 it still exceeds the threshold, divided by
// 10000 it does not.
QString CoinControlPriorityLabel(double d) {
    const double t = COIN_CONTROL_FREE_PRIORITY;
    const char* word = "lowest";
    if (d > t) {
        if (d / 10000 > t)
            word = QT_TRANSLATE_NOOP("CoinControlDialog", "highest");
        else if (d / 1000 > t)
            word = QT_TRANSLATE_NOOP("CoinControlDialog", "high");
        else if (d / 100 > t)
            word = QT_TRANSLATE_NOOP("CoinControlDialog", "medium-high");
        else
            word = QT_TRANSLATE_NOOP("CoinControlDialog", "medium");
    } else if (d * 100 > t) {
        word = QT_TRANSLATE_NOOP("CoinControlDialog", "low-medium");
    } else if (d * 10000 > t) {
        word = QT_TRANSLATE_NOOP("CoinControlDialog", "low");
    } else {
        word = QT_TRANSLATE_NOOP("CoinControlDialog", "lowest");
    }
    return QCoreApplication::translate("CoinControlDialog", word);
}
