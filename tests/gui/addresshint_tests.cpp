// The address fields name the letters the active network's key addresses
// start with and show an example address of that network.
#include "guifixture.h"

#include "gui/models/addresshint.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/sendcoinsdialog.h"
#include "gui/sendcoinsentry.h"
#include "gui/signverifymessagedialog.h"

#include "core/base58.h"
#include "core/key.h"
#include "core/settings.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>

// Each test runs on the shared GUI fixture; the class adds nothing but the suite name.
class AddressHintTest : public guifixture::GuiTest {};

TEST_F(AddressHintTest, EachNetworkNamesItsOwnLettersAndExample) {
    const struct {
        bool fTest;
        const char* pszPlaceholder;
        const char* pszLetters;
    } vCases[] = {
        {false, "Enter a Quorvelle address (starts with C)", "C"},
        {true, "Enter a Quorvelle address (starts with m or n)", "mn"},
    };
    for (const auto& c : vCases) {
        SCOPED_TRACE(c.fTest ? "test network" : "main network");
        // The network switch is global, so it is set before any helper is called. The page, the
        // entry and the dialog are built further down in the same pass, after the switch, and so
        // show this network's texts.
        fTestNet = c.fTest;
        EXPECT_EQ(c.pszPlaceholder, GUIUtil::addressPlaceholder().toStdString());
        const std::string strExample = GUIUtil::exampleAddress().toStdString();
        const CDastrelAddress example(strExample);
        EXPECT_TRUE(example.IsValid()) << strExample;
        CKeyID keyID;
        // A valid address need not be a key address; only a successful GetKeyID shows that the
        // example is one.
        EXPECT_TRUE(example.GetKeyID(keyID));
        EXPECT_NE(std::string::npos, std::string(c.pszLetters).find(strExample.at(0))) << strExample;
        // Every key address of the network starts with a letter named.
        for (const unsigned char nFill : {0x00, 0x55, 0xff}) {
            // In base58check the version byte leads the number, so the lowest and the highest hash
            // bound the text's first letter; 0x55 adds a value between them.
            uint160 hash;
            for (unsigned char& byte : hash)
                byte = nFill;
            const std::string strAddress = CDastrelAddress(CKeyID(hash)).ToString();
            EXPECT_NE(std::string::npos, std::string(c.pszLetters).find(strAddress.at(0))) << strAddress;
        }

        // The fields of the send page and the sign and verify dialog.
        SendCoinsDialog page;
        SendCoinsEntry entry;
        SignVerifyMessageDialog signVerify;
        EXPECT_EQ(c.pszPlaceholder,
                  page.findChild<QLineEdit*>("lineEditCoinControlChange")->placeholderText().toStdString());
        // findChild looks widgets up by object name and returns null for a name that does not
        // exist, so renaming a widget in its form breaks these lines.
        auto* payTo = entry.findChild<QValidatedLineEdit*>("payTo");
        EXPECT_EQ(c.pszPlaceholder, payTo->placeholderText().toStdString());
        EXPECT_EQ("The address to send the payment to (e.g. " + strExample + ")",
                  payTo->toolTip().toStdString());
        for (const char* pszName : {"addressIn_SM", "addressIn_VM"}) {
            auto* edit = signVerify.findChild<QValidatedLineEdit*>(pszName);
            EXPECT_EQ(c.pszPlaceholder, edit->placeholderText().toStdString()) << pszName;
            // Only the example part of the tool tip is pinned, not the words around it.
            EXPECT_NE(std::string::npos, edit->toolTip().toStdString().find("(e.g. " + strExample + ")"))
                << edit->toolTip().toStdString();
        }
    }
}
