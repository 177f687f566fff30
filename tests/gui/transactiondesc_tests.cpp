/*
 * Renders the HTML detail page of wallet transactions and looks in it for exact fragments of
 * markup. The tests put transactions into the wallet at chosen depths through history, then fetch
 * the page by hash with Page(). Amounts are mostly matched as unbroken runs of lines, so a
 * missing, extra or reordered line within a run fails the test. statusText() is called with
 * cs_main and the wallet's lock already held, while renderHtml() is called without them and gives
 * a null page if either is busy.
 */
#include "guifixture.h"
#include "lockholder.h"

#include "gui/models/transactiondesc.h"

#include "chain/base/chainlock.h"
#include "core/base58.h"
#include "core/script/standard.h"
#include "core/sync.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace {

// Contains <, >, & and a double quote. Finding this raw form in a page means that some text went
// in without being escaped.
const char* const HOSTILE = "<b>&\"";
const char* const HOSTILE_ESCAPED = "&lt;b&gt;&amp;&quot;";

// A script without a destination is recorded as a failure, but the calling test goes on.
QString AddressOf(const CScript& script) {
    CDestination dest;
    EXPECT_TRUE(DestinationFromScript(script, dest));
    return QString::fromStdString(CDastrelAddress(dest).ToString());
}

class TransactionDescTest : public guifixture::GuiChainWalletTest {
protected:
    void TearDown() override {
        // The flag is global. Resetting it here also covers a test that stops half way, which
        // would otherwise leave the debug section switched on for the tests after it.
        logDebug = false;
        guifixture::GuiChainWalletTest::TearDown();
    }

    QString Page(const uint256& hash) { return TransactionDesc::renderHtml(*pwallet, Wtx(hash)); }
    QString Status(const uint256& hash) {
        // LOCK2 takes cs_main before the wallet's lock.
        LOCK2(cs_main, pwallet->cs_wallet);
        return TransactionDesc::statusText(Wtx(hash));
    }
    void Label(const CScript& script, const std::string& strLabel) {
        CDestination dest;
        ASSERT_TRUE(DestinationFromScript(script, dest));
        LOCK(pwallet->cs_wallet);
        pwallet->SetAddressBookName(dest, strLabel);
    }
};

TEST_F(TransactionDescTest, AnnotationsAndLabelsComeOutEscaped) {
    MineMany(5, others.vScripts[0]);
    const CScript scriptShop = history->ForeignScript("shop");
    Label(scriptShop, HOSTILE);
    CWalletTx& wtxIn = history->AddReceived(5 * COIN, 2);
    // The reference is to the wallet's own entry, so what is set here shows up when Page() looks
    // the transaction up by its hash.
    wtxIn.mapValue["from"] = HOSTILE;
    wtxIn.mapValue["message"] = std::string(HOSTILE) + "\nsecond line";
    wtxIn.mapValue["comment"] = HOSTILE;
    const QString strIn = Page(wtxIn.GetHash());
    EXPECT_TRUE(strIn.contains(QStringLiteral("<b>From:</b> ") + HOSTILE_ESCAPED + "<br>"))
        << strIn.toStdString();
    // The line break of the message stays in the page, with a <br> put in front of it.
    EXPECT_TRUE(
        strIn.contains(QStringLiteral("<b>Message:</b><br>") + HOSTILE_ESCAPED + "<br>\nsecond line<br>"));
    EXPECT_TRUE(strIn.contains(QStringLiteral("<b>Comment:</b><br>") + HOSTILE_ESCAPED + "<br>"));
    EXPECT_FALSE(strIn.contains(QString::fromUtf8(HOSTILE)));

    // A payment to a labelled outsider named by the "to" annotation, and one
    // named by its output.
    CWalletTx& wtxOut = history->AddSent(wtxIn, COIN, COIN / 100, 1);
    const QString strShop = AddressOf(scriptShop);
    // The annotation holds the bare address; the label shown before it comes from the address
    // book.
    wtxOut.mapValue["to"] = strShop.toStdString();
    const QString strOut = Page(wtxOut.GetHash());
    EXPECT_TRUE(strOut.contains(QStringLiteral("<b>To:</b> ") + HOSTILE_ESCAPED + " " + strShop + "<br>"))
        << strOut.toStdString();
    EXPECT_FALSE(strOut.contains(QString::fromUtf8(HOSTILE)));

    // Without a "to" annotation the recipient is taken from the outputs. Of the 5 coins spent, 1
    // goes to the shop and 3 return to the wallet, so a single debit of 1.00 is listed and the
    // remaining coin is the fee.
    CWalletTx& wtxOut2 =
        history->Add(history->NewTx({COutPoint(wtxIn.GetHash(), 0)},
                                    {CTxOut(COIN, scriptShop), CTxOut(3 * COIN, scriptWallet)}),
                     1);
    const QString strOut2 = Page(wtxOut2.GetHash());
    EXPECT_TRUE(strOut2.contains(QStringLiteral("<b>To:</b> ") + HOSTILE_ESCAPED + " " + strShop +
                                 "<br><b>Debit:</b> -1.00 QVL<br>"))
        << strOut2.toStdString();
    EXPECT_FALSE(strOut2.contains(QString::fromUtf8(HOSTILE)));
}

TEST_F(TransactionDescTest, ReceiptsNameTheOwnAddressAndItsLabel) {
    MineMany(5, others.vScripts[0]);
    const struct {
        const char* pszLabel;
        QString strSuffix;
    } cases[] = {
        {"", QStringLiteral(" (own address)<br>")},
        {HOSTILE, QStringLiteral(" (own address, label: ") + HOSTILE_ESCAPED + ")<br>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszLabel);
        // A new script for each case keeps the label and the payment of one case out of the other.
        const CScript script = NewWalletScript();
        // An empty label still makes a book entry, and the entry is what gets the address named;
        // the payment after the loop has none.
        Label(script, c.pszLabel);
        const CWalletTx& wtx =
            history->Add(history->NewTx({history->ForeignOutPoint()}, {CTxOut(2 * COIN, script)}), 3);
        const QString str = Page(wtx.GetHash());
        EXPECT_TRUE(str.contains(QStringLiteral("<b>From:</b> unknown<br><b>To:</b> ") + AddressOf(script) +
                                 c.strSuffix))
            << str.toStdString();
        EXPECT_TRUE(
            str.contains(QStringLiteral("<b>Credit:</b> 2.00 QVL<br><b>Net amount:</b> +2.00 QVL<br>")));
    }
    // Without a book entry the receiving address is not named.
    const QString str = Page(history->AddReceived(COIN, 3).GetHash());
    EXPECT_FALSE(str.contains(QStringLiteral("<b>From:</b>")));
    EXPECT_FALSE(str.contains(QStringLiteral("<b>To:</b>")));
}

TEST_F(TransactionDescTest, PaymentsListEachForeignOutputAndTheFee) {
    const CRealHistory made = MakeHistory();
    const QString strSent = Page(made.sentWithChange.GetHash());
    EXPECT_TRUE(strSent.contains(QStringLiteral("<b>To:</b> ") + AddressOf(others.vScripts[0]) +
                                 "<br><b>Debit:</b> -10.00 QVL<br><b>Transaction fee:</b> -0.10 QVL<br>"
                                 "<b>Net amount:</b> -10.10 QVL<br>"))
        << strSent.toStdString();
    // The 2.00 output is the change. It returns to the wallet and must not be listed as a payment.
    EXPECT_FALSE(strSent.contains(QStringLiteral("-2.00")));
    EXPECT_TRUE(strSent.contains(QStringLiteral("<b>Transaction ID:</b> ") +
                                 QString::fromStdString(made.sentWithChange.GetHash().ToHex()) + "<br>"));

    // Two outsiders, the change between them.
    const CScript scriptA = history->ForeignScript("a"), scriptB = history->ForeignScript("b");
    Label(scriptB, "landlord");
    // The outputs are 1 + 5 + 2 coins and the fee comes to 4.10, so the output spent here is worth
    // 12.10. The change counts in that sum although no line names it.
    const CWalletTx& wtxTwo = history->Add(
        history->NewTx({COutPoint(made.received.GetHash(), 0)},
                       {CTxOut(COIN, scriptA), CTxOut(5 * COIN, scriptWallet), CTxOut(2 * COIN, scriptB)}),
        1);
    const QString strTwo = Page(wtxTwo.GetHash());
    EXPECT_TRUE(strTwo.contains(QStringLiteral("<b>To:</b> ") + AddressOf(scriptA) +
                                "<br><b>Debit:</b> -1.00 QVL<br><b>To:</b> landlord " + AddressOf(scriptB) +
                                "<br><b>Debit:</b> -2.00 QVL<br><b>Transaction fee:</b> -4.10 QVL<br>"))
        << strTwo.toStdString();

    const QString strSelf = Page(made.toSelf.GetHash());
    // The fee is kept out of the debit: 7.00 went in, shown as 6.90 moved and 0.10 paid. Debit and
    // credit cancel out, which leaves the fee as the net amount.
    EXPECT_TRUE(
        strSelf.contains(QStringLiteral("<b>Debit:</b> -6.90 QVL<br><b>Credit:</b> 6.90 QVL<br>"
                                        "<b>Transaction fee:</b> -0.10 QVL<br><b>Net amount:</b> -0.10 QVL")))
        << strSelf.toStdString();

    // Mixed inputs: only our own side.
    const QString strMixed = Page(made.mixed.GetHash());
    // No fee line stands between debit and net amount: when others fund part of the inputs, the
    // fee cannot be put down to this wallet alone.
    EXPECT_TRUE(strMixed.contains(QStringLiteral("<b>Debit:</b> -3.00 QVL<br><b>Net amount:</b> -3.00 QVL")))
        << strMixed.toStdString();
    EXPECT_FALSE(strMixed.contains(QStringLiteral("<b>To:</b>")));
}

TEST_F(TransactionDescTest, GeneratedCoinsShowTheirMaturity) {
    MineMany(80, others.vScripts[0]);
    const CWalletTx& wtxFunds = history->AddReceived(10 * COIN, 60);
    // The two outputs make up the credit shown below: 6.00 + 5.50 = 11.50.
    CWalletTx& wtxStake = history->AddCoinstake(
        wtxFunds, {CTxOut(6 * COIN, scriptWallet), CTxOut(5 * COIN + COIN / 2, history->OwnScript())}, 50);
    const QString str = Page(wtxStake.GetHash());
    EXPECT_TRUE(str.contains(QStringLiteral("<b>Source:</b> Generated<br>")));
    // At depth 50 there are 20 blocks to go, so the credit is mature from depth 70. The coinbase
    // further down, at depth 75, is past that.
    EXPECT_TRUE(str.contains(QStringLiteral("<b>Credit:</b> 11.50 QVL (matures in 20 more block(s))<br>")))
        << str.toStdString();
    EXPECT_TRUE(str.contains(QStringLiteral("Generated coins must mature 50 blocks")));

    history::PlaceAtDepth(wtxStake, 0);
    // Drops the amounts cached in the transaction, which were worked out for the old depth.
    wtxStake.MarkDirty();
    EXPECT_TRUE(Page(wtxStake.GetHash()).contains(QStringLiteral("<b>Credit:</b> (not accepted)<br>")));

    // Mature: the credit as such, no maturity note beyond the general one.
    const QString strMature = Page(history->AddCoinbase(3 * COIN, 75).GetHash());
    EXPECT_TRUE(strMature.contains(QStringLiteral("<b>Credit:</b> 3.00 QVL<br>"))) << strMature.toStdString();
    EXPECT_FALSE(strMature.contains(QStringLiteral("matures in")));
}

TEST_F(TransactionDescTest, StatusSentences) {
    MineMany(10, others.vScripts[0]);
    // Read once, so that the ages in the table all count back from the same moment.
    const unsigned int nNow = static_cast<unsigned int>(GetNetworkAdjustedTime());
    // Five confirmations still read as unconfirmed, six do not. A request count of -1 adds nothing
    // to the text, 0 makes a transaction received 121 seconds ago read as offline, and 3 is
    // reported as the number of nodes.
    const struct {
        int nDepth;
        unsigned int nSecondsAgo;
        int nRequests;
        QString strStatus;
    } cases[] = {
        {5, 0, -1, QStringLiteral("5/unconfirmed")},
        {6, 0, -1, QStringLiteral("6 confirmations")},
        {-1, 0, -1, QStringLiteral("conflicted")},
        {2, 121, 0, QStringLiteral("2/offline, has not been successfully broadcast yet")},
        {2, 121, 3, QStringLiteral("2/unconfirmed, broadcast through 3 node(s)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strStatus.toStdString());
        CWalletTx& wtx = history->AddReceived(COIN, c.nDepth);
        wtx.nTimeReceived = nNow - c.nSecondsAgo;
        SetRequestCount(wtx, c.nRequests);
        EXPECT_TRUE(Page(wtx.GetHash()).contains(QStringLiteral("<b>Status:</b> ") + c.strStatus + "<br>"));
    }

    CTransaction tx = history->NewTx({history->ForeignOutPoint()}, {CTxOut(COIN, scriptWallet)});
    tx.nLockTime = static_cast<uint32_t>(nBestHeight + 3);
    // A lock time has no effect when every input carries the maximum sequence number, so the
    // input's is lowered to keep the transaction open.
    tx.vin[0].nSequence = 0;
    EXPECT_EQ(QStringLiteral("Open for 3 more block(s)"), Status(history->Add(tx, 0).GetHash()));
}

TEST_F(TransactionDescTest, DebugSectionOnlyWithDebug) {
    const CRealHistory made = MakeHistory();
    // Spends the 2.00 change output, which is the amount the debug section is expected to show as
    // debit and as input.
    const CTransaction spend =
        Spend(*pwallet, {{made.sentWithChange, 1}}, {CTxOut(2 * COIN - FEE, others.vScripts[0])});
    ASSERT_TRUE(AcceptToPool(spend));
    EXPECT_FALSE(Page(spend.GetHash()).contains(QStringLiteral("Debug information")));

    // The flag is read at the time of rendering, so the same transaction gains the section without
    // being added again.
    logDebug = true;
    const QString str = Page(spend.GetHash());
    EXPECT_TRUE(str.contains(QStringLiteral("<hr><br>Debug information<br><br><b>Debit:</b> -2.00 QVL<br>")))
        << str.toStdString();
    // The address and amount of an input are not in the spending transaction itself; they come
    // from the output it spends.
    EXPECT_TRUE(str.contains(QStringLiteral("<b>Inputs:</b><ul><li>") +
                             AddressOf(made.sentWithChange.vout[1].scriptPubKey) +
                             " Amount=2.00 QVL IsMine=true</li></ul>"))
        << str.toStdString();
    EXPECT_TRUE(str.contains(QStringLiteral("<br><b>Transaction:</b><br>CTransaction(hash=")));
}

TEST_F(TransactionDescTest, BusyLocksGiveANullPage) {
    MineMany(2, others.vScripts[0]);
    const CWalletTx& wtx = history->AddReceived(COIN, 1);
    // Each of the two locks is held in turn, to show that either one alone is enough to prevent
    // the page.
    for (CRecursiveMutex* pmutex : {&cs_main, &pwallet->cs_wallet}) {
        CLockHolder holder(*pmutex);
        // renderHtml() has to give up at once here; if it waited for the lock, the test would
        // hang, as the holder lets go only afterwards. The mutexes are recursive, so a lock held
        // by this same thread would not count as busy.
        EXPECT_TRUE(TransactionDesc::renderHtml(*pwallet, wtx).isNull());
        holder.Release();
        // With the lock free the same call succeeds, so the null page was only a passing state.
        EXPECT_FALSE(TransactionDesc::renderHtml(*pwallet, wtx).isNull());
    }
}

} // namespace
