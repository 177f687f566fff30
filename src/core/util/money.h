// Coin amounts as text: the canonical display form and its parser.
#pragma once

#include <cstdint>
#include <string>

// Base units in one coin.
static constexpr int64_t COIN = 100000000;

// Decimal text with two to eight decimals ("1.50", "0.123456", "-2.00");
// fPlus puts a "+" before positive amounts. Zero never has a sign.
std::string FormatCoinAmount(int64_t nAmount, bool fPlus = false);

// Reads an amount written as FormatCoinAmount writes it (without a sign): at
// most 10 whole digits and 8 decimals, white space around it allowed. Empty
// or blank text reads as 0. On failure returns false and leaves nAmountOut as it was.
bool ParseCoinAmount(const char* pszText, int64_t& nAmountOut);
bool ParseCoinAmount(const std::string& strText, int64_t& nAmountOut);
