// The coin control estimate of the payment a hand-picked selection would
// make: inputs, size, priority, fee and change, as the summary labels show
// them. The wallet's own transaction creation decides the real fee and
// change when the payment is made.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Below this a recipient amount or a change is low.
constexpr int64_t COIN_CONTROL_LOW_OUTPUT = 1000000;
// The free-transaction priority, and the base of the priority words.
constexpr double COIN_CONTROL_FREE_PRIORITY = 576000000.0;
// Estimated input sizes, by the kind of public key that signs.
constexpr unsigned int COIN_CONTROL_INPUT_BYTES = 148;
constexpr unsigned int COIN_CONTROL_INPUT_BYTES_UNCOMPRESSED = 180;

struct CoinControlInput {
    int64_t value;
    int depth;
    unsigned int bytes;
};

struct CoinControlSummary {
    unsigned int quantity = 0;
    int64_t amount = 0;
    // The sum of every pay amount, zero and negative ones too.
    int64_t payAmount = 0;
    unsigned int lowOutputCount = 0;
    bool lowOutput = false;
    bool dust = false;
    unsigned int bytes = 0;
    double priority = 0;
    // False when nothing is selected: there is no priority to word.
    bool hasPriority = false;
    int64_t payFee = 0;
    // Negative when the selection does not cover the payment.
    int64_t change = 0;
    int64_t afterFee = 0;
};

// Spent outputs are left out by the caller; fees are per started 1000 bytes.
CoinControlSummary ComputeCoinControlSummary(const std::vector<int64_t>& payAmounts,
                                             const std::vector<CoinControlInput>& inputs,
                                             int64_t nTransactionFee, int64_t nBaseTxFee);

// The translated word for a priority, from "lowest" to "highest" around the
// free-transaction priority.
QString CoinControlPriorityLabel(double priority);
