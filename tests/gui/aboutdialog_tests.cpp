/*
 * Shows the about dialog on its own and checks its version label and the way it closes. Widgets
 * are looked up by object name, so renaming one in the form makes the lookup return null and the
 * test crash instead of failing plainly.
 */
#include "guifixture.h"
#include "qtprint.h"

#include "gui/aboutdialog.h"
#include "gui/models/clientmodel.h"

#include "core/util/version.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using AboutDialogTest = guifixture::GuiTest;

namespace {

QString VersionText(const AboutDialog& dialog) {
    return dialog.findChild<QLabel*>(QStringLiteral("versionLabel"))->text();
}

} // namespace

TEST_F(AboutDialogTest, ShowsTheModelsVersion) {
    AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Quorvelle"));
    // Null goes in before the real model, while the label still holds its starting text; the same
    // dialog must then switch to the full version string.
    dialog.setModel(nullptr);
    EXPECT_EQ(VersionText(dialog), QStringLiteral("0.3.666-beta"));
    EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("label_4"))->pixmap(Qt::ReturnByValue).isNull());

    ClientModel model(nullptr);
    dialog.setModel(&model);
    EXPECT_EQ(VersionText(dialog), QString::fromStdString(GetFullVersionString()));
}

// Each way of closing gets a dialog of its own, so no result carries over.
TEST_F(AboutDialogTest, OkAcceptsAndEscapeRejects) {
    {
        AboutDialog dialog;
        dialog.show();
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Ok)
            ->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        AboutDialog dialog;
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}
