/*
 * Drives three input helpers through their public interface: a line edit that turns red when
 * marked invalid, a combo box whose value is the data of its current item, and a validator that
 * rewrites the text while judging it. The tests act as Qt would, with key clicks, focus events, a
 * signal spy and a data widget mapper. Widgets can only be built once a QApplication exists.
 */
#include "gui/dastreladdressvalidator.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/qvaluecombobox.h"

#include <QApplication>
#include <QDataWidgetMapper>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

namespace {

const QString styleInvalid = QStringLiteral("background:#FF8080");

// Counts the style changes a widget goes through.
class StyleChangeCounter : public QObject {
public:
    int nChanges = 0;

protected:
    // Only watches: the base implementation returns false, so the event still reaches the widget
    // and the restyling under test takes place.
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (event->type() == QEvent::StyleChange) ++nChanges;
        return QObject::eventFilter(obj, event);
    }
};

} // namespace

TEST(QValidatedLineEditTest, InvalidMarkGoesOnTypingSetTextFocusAndClear) {
    const std::function<void(QValidatedLineEdit&)> vClearers[] = {
        [](QValidatedLineEdit& edit) { QTest::keyClick(&edit, Qt::Key_A); },
        [](QValidatedLineEdit& edit) { edit.setText(QStringLiteral("set by the program")); },
        [](QValidatedLineEdit& edit) {
            // Sent directly to the edit, so the test needs no visible window or real keyboard
            // focus.
            QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(&edit, &focusIn);
        },
        [](QValidatedLineEdit& edit) { edit.clear(); },
    };
    for (size_t i = 0; i < std::size(vClearers); ++i) {
        // A new edit for each way of clearing, so no round can profit from the one before.
        QValidatedLineEdit edit;
        edit.setText(QStringLiteral("x"));
        EXPECT_TRUE(edit.styleSheet().isEmpty());
        edit.setValid(false);
        EXPECT_EQ(edit.styleSheet(), styleInvalid) << i;
        vClearers[i](edit);
        EXPECT_TRUE(edit.styleSheet().isEmpty()) << i;
    }
}

TEST(QValidatedLineEditTest, MarkingTwiceRestylesOnce) {
    QValidatedLineEdit edit;
    StyleChangeCounter counter;
    edit.installEventFilter(&counter);
    // A new edit already counts as valid, so this must not touch the style sheet.
    edit.setValid(true);
    EXPECT_EQ(counter.nChanges, 0);
    edit.setValid(false);
    // One marking may deliver more than one style event, so the count is recorded rather than
    // assumed to be 1.
    const int nAfterFirst = counter.nChanges;
    EXPECT_GT(nAfterFirst, 0);
    edit.setValid(false);
    EXPECT_EQ(counter.nChanges, nAfterFirst);
    EXPECT_EQ(edit.styleSheet(), styleInvalid);
}

TEST(QValueComboBoxTest, ValueIsTheItemDataAndAnUnknownValueSelectsNothing) {
    QValueComboBox box;
    box.addItem(QStringLiteral("QVL"), 0);
    box.addItem(QStringLiteral("mQVL"), 1);
    box.addItem(QStringLiteral("text"), QStringLiteral("Abc"));
    // Attached after the items, because the first item added to an empty combo box becomes current
    // and would disturb the counts below.
    QSignalSpy spy(&box, &QValueComboBox::valueChanged);

    box.setValue(1);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.value(), QVariant(1));
    EXPECT_EQ(spy.count(), 1);

    box.setValue(QStringLiteral("abc")); // case matters
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_FALSE(box.value().isValid());
    // Losing the selection is a change of value too, so it signals like any other.
    EXPECT_EQ(spy.count(), 2);

    box.setValue(QStringLiteral("Abc"));
    EXPECT_EQ(box.currentIndex(), 2);
    box.setValue(7);
    EXPECT_EQ(box.currentIndex(), -1);
    // The four signals come from selecting 1, the unknown "abc", "Abc" and the unknown 7.
    EXPECT_EQ(spy.count(), 4);
}

TEST(QValueComboBoxTest, DataWidgetMapperReadsAndWritesTheItemData) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), 2);
    QValueComboBox box;
    box.addItem(QStringLiteral("one"), 1);
    box.addItem(QStringLiteral("two"), 2);

    QDataWidgetMapper mapper;
    mapper.setModel(&model);
    // With manual submission the model changes only in submit(), so the write is seen at a known
    // point.
    mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper.addMapping(&box, 0);
    // No property was named in addMapping, so the mapper falls back on the user property of the
    // class, which must be "value".
    EXPECT_EQ(mapper.mappedPropertyName(&box), QByteArray("value"));
    mapper.toFirst();
    EXPECT_EQ(box.currentIndex(), 1);

    // Moves from the item with data 2 to the one with data 1; the model must receive the data, not
    // index 0.
    box.setCurrentIndex(0);
    ASSERT_TRUE(mapper.submit());
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant(1));
}

TEST(DastrelAddressValidatorTest, DropsBlanksAndZeroWidthCharactersAndAdmitsBase58Only) {
    const struct {
        QString input;
        QString corrected;
        QValidator::State state;
    } vCases[] = {
        {QStringLiteral(" Qm3x "), QStringLiteral("Qm3x"), QValidator::Acceptable},
        {QStringLiteral("Qm\u200B3x\uFEFF"), QStringLiteral("Qm3x"), QValidator::Acceptable},
        {QStringLiteral("\tQ m\n3\u00A0x\u2003"), QStringLiteral("Qm3x"), QValidator::Acceptable},
        {QStringLiteral("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"),
         QStringLiteral("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"),
         QValidator::Acceptable},
        {QStringLiteral("Qm0x"), QStringLiteral("Qm0x"), QValidator::Invalid},
        {QStringLiteral("QmOx"), QStringLiteral("QmOx"), QValidator::Invalid},
        {QStringLiteral("QmIx"), QStringLiteral("QmIx"), QValidator::Invalid},
        {QStringLiteral("Qmlx"), QStringLiteral("Qmlx"), QValidator::Invalid},
        {QStringLiteral("Qm-x"), QStringLiteral("Qm-x"), QValidator::Invalid},
        {QStringLiteral("Qm\u00E9x"), QStringLiteral("Qm\u00E9x"), QValidator::Invalid},
        {QStringLiteral("   "), QString(), QValidator::Intermediate},
        {QString(), QString(), QValidator::Intermediate},
    };
    const DastrelAddressValidator validator;
    for (const auto& c : vCases) {
        QString text = c.input;
        // The validator may change the position through its reference, but must leave it at 2,
        // even where the corrected text is empty.
        int pos = 2;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.input.toStdString();
        EXPECT_EQ(text, c.corrected) << c.input.toStdString();
        EXPECT_EQ(pos, 2);
    }
}
