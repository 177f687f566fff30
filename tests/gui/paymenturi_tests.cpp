/*
 * Runs parsePaymentUri over a table of URIs and compares the outcome with the address, label and
 * amount expected, or with a refusal that must leave the recipient alone.
 */
#include "gui/models/paymenturi.h"

#include <gtest/gtest.h>

TEST(PaymentUriTest, ReadsAddressLabelAndAmountOrRefusesTheWholeUri) {
    // The rows fix these rules: a later value replaces an earlier one, but an empty amount is
    // ignored; known names also work with "req-", while an unknown "req-" name refuses the URI;
    // names are case-sensitive; percent escapes are decoded in address, names and values, while
    // "+" stays a plus. 13140000 coins pass, and the smallest fraction more is refused.
    const struct {
        const char* pszUri;
        bool fOk;
        const char* pszAddress;
        const char* pszLabel;
        // Counted in the smallest unit, 100000000 to a coin, so 1.5 gives 150000000.
        int64_t nAmount;
    } vCases[] = {
        {"quorvelle:ADDR", true, "ADDR", "", 0},
        {"quorvelle:ADDR?amount=1.5", true, "ADDR", "", 150000000},
        {"quorvelle://ADDR?amount=1.5", true, "ADDR", "", 150000000},
        {"quorvelle:ADDR?amount=", true, "ADDR", "", 0},
        {"quorvelle:ADDR?amount=2&amount=", true, "ADDR", "", 200000000},
        {"quorvelle:ADDR?amount=2&amount=3", true, "ADDR", "", 300000000},
        {"quorvelle:ADDR?amount=13140000", true, "ADDR", "", 1314000000000000},
        {"quorvelle:ADDR?amount=1.123456789", false, "", "", 0},
        {"quorvelle:ADDR?amount=1,5", false, "", "", 0},
        {"quorvelle:ADDR?amount=-1", false, "", "", 0},
        {"quorvelle:ADDR?amount=13140000.00000001", false, "", "", 0},
        {"quorvelle:ADDR?amount=99999999999", false, "", "", 0},
        {"quorvelle:ADDR?message=hello", true, "ADDR", "", 0},
        {"quorvelle:ADDR?label=Shop&label=Other", true, "ADDR", "Other", 0},
        {"quorvelle:ADDR?req-label=Shop", true, "ADDR", "Shop", 0},
        {"quorvelle:ADDR?req-amount=0.5&label=x", true, "ADDR", "x", 50000000},
        {"quorvelle:ADDR?req-expires=1", false, "", "", 0},
        {"quorvelle:ADDR?expires=1", true, "ADDR", "", 0},
        {"quorvelle:ADDR?Label=Shop", true, "ADDR", "", 0},
        {"quorvelle:ADDR?label=A%26B", true, "ADDR", "A&B", 0},
        {"quorvelle:ADDR?label=A+B", true, "ADDR", "A+B", 0},
        {"quorvelle:ADDR?label=%C2%B5%20%3D%3F", true, "ADDR", u8"\u00B5 =?", 0},
        {"quorvelle:AD%44R", true, "ADDR", "", 0},
        {"quorvelle:ADDR?am%6Fun%74=1", true, "ADDR", "", 100000000},
        {"dastrel:ADDR", false, "", "", 0},
        {"examplecoin:ADDR?amount=1", false, "", "", 0},
        {"ADDR", false, "", "", 0},
        {"", false, "", "", 0},
    };
    for (const auto& c : vCases) {
        PaymentRecipient recipient;
        // The marker tells a refused URI, which must leave it in place, from an accepted one
        // without a label, which must overwrite it with an empty text.
        recipient.label = QStringLiteral("untouched");
        const bool fOk = GUIUtil::parsePaymentUri(QString::fromUtf8(c.pszUri), &recipient);
        EXPECT_EQ(fOk, c.fOk) << c.pszUri;
        if (!fOk) {
            EXPECT_EQ(recipient.label.toStdString(), "untouched") << c.pszUri;
            continue;
        }
        EXPECT_EQ(recipient.address.toStdString(), c.pszAddress) << c.pszUri;
        EXPECT_EQ(recipient.label.toStdString(), c.pszLabel) << c.pszUri;
        EXPECT_EQ(recipient.amount, c.nAmount) << c.pszUri;
        // A null recipient is allowed when just the verdict is wanted.
        EXPECT_TRUE(GUIUtil::parsePaymentUri(QString::fromUtf8(c.pszUri), nullptr));
    }
}
