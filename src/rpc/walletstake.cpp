/*
 * Handles the staking settings kept in the globals nReserveBalance and nMinInputValue, and adds up
 * coinstake earnings from the wallet's transactions. A setting is assigned only after its
 * parameters have passed their checks, so a command that throws leaves the old value. Amounts are
 * integers inside and are converted at the JSON boundary.
 */
#include "rpc/walletstake.h"

#include "rpc/params.h"

#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <cstdint>
#include <stdexcept>

namespace {

// The reserve is kept in whole cents.
constexpr int64_t RESERVE_BALANCE_UNIT = 1000000;

} // namespace

// Without parameters this only reports; after a change it reports the new setting in the same
// form.
JSONValue ReserveBalanceCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 2)
        throw std::runtime_error(
            "reservebalance [<reserve> [amount]]\n<reserve> is true or false to turn balance reserve on or "
            "off.\n<amount> is a real and rounded to cent.\nSet reserve amount not participating in network "
            "protection.\nIf no parameters provided current setting is printed.\n");
    if (!params.empty()) {
        if (params[0].GetBool()) {
            if (params.size() == 1) throw std::runtime_error("must provide amount to reserve balance.\n");
            const int64_t nAmount = AmountFromJSONValue(params[1]);
            // Integer division drops the part below a cent: 1234567 becomes 1 and then 1000000.
            // Anything under 1000000 ends as 0, which is the same as turning the reserve off.
            nReserveBalance = nAmount / RESERVE_BALANCE_UNIT * RESERVE_BALANCE_UNIT;
        } else {
            if (params.size() > 1) throw std::runtime_error("cannot specify amount to turn off reserve.\n");
            nReserveBalance = 0;
        }
    }
    // Read once, so that both fields of the result describe the same value.
    const int64_t nReserve = nReserveBalance;
    JSONObject result;
    result.emplace_back("reserve", nReserve > 0);
    result.emplace_back("amount", AmountToJSONValue(nReserve));
    return result;
}

JSONValue SetMinInputCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error(
            "setmininput <amount>\n<amount> is a real and is rounded to the nearest 0.00000001");
    // Zero is a valid minimum, though not a valid amount.
    nMinInputValue = params[0].GetReal() == 0.0 ? 0 : AmountFromJSONValue(params[0]);
    return true;
}

JSONValue GetInterestCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 2)
        throw std::runtime_error("getinterest [start] [end]\nBoth [start] and [end] are inclusive and in the "
                                 "form of UNIX timestamps.");
    // Unsigned, as the transactions' times are: an end of -1 has no bound.
    const uint32_t nStart = !params.empty() ? static_cast<uint32_t>(params[0].GetInt()) : 0;
    // Without an end the largest 32-bit time is used, so no transaction is too late.
    const uint32_t nEnd = params.size() > 1 ? static_cast<uint32_t>(params[1].GetInt()) : UINT32_MAX;

    int64_t nInterest = 0;
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!wtx.IsCoinStakeTx() || wtx.nTime < nStart || wtx.nTime > nEnd) continue;
        const int64_t nDebit = wtx.GetDebit();
        // A coinstake that is still maturing is left out until its blocks have passed.
        if (wtx.GetBlocksUntilMature() > 0) continue;
        const int64_t nCredit = wtx.GetCredit();
        // A coinstake spends the staker's coin and pays it back with the reward, so the gain is
        // the difference: a debit of 500000000 and a credit of 505000000 add 5000000.
        if (nCredit > 0 && nDebit > 0 && nCredit > nDebit) nInterest += nCredit - nDebit;
    }
    return AmountToJSONValue(nInterest);
}
