/*
 * Tests the amount field, which joins a number box and a unit box and gives its value in base
 * units. The tests drive it through its own methods and through key events sent to the inner
 * number box, then compare text, value, unit and the mark for invalid input. Changing the unit
 * rewrites the text but must keep the value. One test binds the field to an item model through a
 * data widget mapper, which depends on the value being the user property.
 */
#include "gui/dastrelamountfield.h"
#include "gui/models/dastrelunits.h"
#include "gui/qvaluecombobox.h"

#include "core/primitives/transaction.h"

#include "qtprint.h"

#include <QDataWidgetMapper>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The inner widgets have no accessor here, so they are found by type. The pointer belongs to the
// field and ends with it.
QDoubleSpinBox* SpinBox(DastrelAmountField& field) {
    return field.findChild<QDoubleSpinBox*>();
}

QValueComboBox* UnitBox(DastrelAmountField& field) {
    return field.findChild<QValueComboBox*>();
}

// The mark is recognised by the number box having any style sheet of its own, whatever it says.
bool IsMarked(DastrelAmountField& field) {
    return !SpinBox(field)->styleSheet().isEmpty();
}

} // namespace

TEST(DastrelAmountFieldTest, EditsUnitSwitchesAndMarks) {
    using Act = std::function<void(DastrelAmountField&)>;
    // The returned action keeps only the pointer, which is fine for the string literals passed
    // here, as they live for the whole program.
    const auto keys = [](const char* pszKeys) {
        return
            [pszKeys](DastrelAmountField& f) { QTest::keyClicks(SpinBox(f), QString::fromLatin1(pszKeys)); };
    };
    // From 1 unit, since the first arrow key in an empty box only shows 0.
    const auto stepUpIn = [](int unit) {
        // One step up from one unit gives, in base units, 100000000 + 100000 = 100100000 for QVL,
        // 100000 + 100 = 100100 for mQVL and 100 + 1 = 101 for uQVL.
        return [unit](DastrelAmountField& f) {
            f.setDisplayUnit(unit);
            f.setValue(DastrelUnits::unitFactor(unit));
            QTest::keyClick(SpinBox(f), Qt::Key_Up);
        };
    };
    struct {
        const char* pszCase;
        Act act;
        QString text; // the box's text afterwards; null for an empty box
        qint64 nValue;
        bool fParses;
        QString unitName;
        bool fValidates; // what validate() then says
    } cases[] = {
        {"a URI's 1500 coins", [](auto& f) { f.setValue(150000000000); }, "1500.00000000", 150000000000, true,
         "QVL", true},
        {"QVL to mQVL keeps the value",
         [](auto& f) {
             // 1.5 QVL is 150000000 base units; at 100000 per mQVL that reads 1500.00000, with
             // five decimals instead of eight.
             f.setText("1.5");
             f.setDisplayUnit(DastrelUnits::mQVL);
         },
         "1500.00000", 150000000, true, "mQVL", true},
        {"a unit switch keeps an empty box empty", [](auto& f) { f.setDisplayUnit(DastrelUnits::mQVL); },
         QString(), 0, false, "mQVL", false},
        {"a unit switch takes the red mark away",
         [](auto& f) {
             // 7 base units at 100 per uQVL read 0.07.
             f.setValue(7);
             f.setValid(false);
             f.setDisplayUnit(DastrelUnits::uQVL);
         },
         "0.07", 7, true, QString::fromUtf8(u8"\u03BCQVL"), true},
        {"a typed comma is a decimal point", keys("1,25"), "1.25", 125000000, true, "QVL", true},
        {"typed digits in mQVL",
         [=](auto& f) {
             // The unit is set before typing, because the digits count in the unit then shown: 2.5
             // times 100000 is 250000.
             f.setDisplayUnit(DastrelUnits::mQVL);
             keys("2,5")(f);
         },
         "2.5", 250000, true, "mQVL", true},
        {"zero parses but is invalid", [](auto& f) { f.setValue(0); }, "0.00000000", 0, true, "QVL", false},
        {"an empty box is invalid", [](auto&) {}, QString(), 0, false, "QVL", false},
        {"the step in QVL is 0.001", stepUpIn(DastrelUnits::QVL), "1.00100000", 100100000, true, "QVL", true},
        {"the step in mQVL is 0.001", stepUpIn(DastrelUnits::mQVL), "1.00100", 100100, true, "mQVL", true},
        {"the step in uQVL is 0.01", stepUpIn(DastrelUnits::uQVL), "1.01", 101, true,
         QString::fromUtf8(u8"\u03BCQVL"), true},
        {"clear returns to the first unit",
         [](auto& f) {
             f.setDisplayUnit(DastrelUnits::uQVL);
             f.setValue(5);
             f.clear();
         },
         QString(), 0, false, "QVL", false},
        {"no negative amount", [](auto& f) { f.setValue(-150000000); }, "0.00000000", 0, true, "QVL", false},
    };
    for (const auto& c : cases) {
        DastrelAmountField field;
        c.act(field);
        EXPECT_EQ(field.text(), c.text) << c.pszCase;
        // QString compares a null and an empty string as equal, so the null text of an empty box
        // needs its own check.
        EXPECT_EQ(field.text().isNull(), c.text.isNull()) << c.pszCase;
        // Starts as the opposite of the expected answer, so the check fails if value() does not
        // set the flag.
        bool fParses = !c.fParses;
        EXPECT_EQ(field.value(&fParses), c.nValue) << c.pszCase;
        EXPECT_EQ(fParses, c.fParses) << c.pszCase;
        EXPECT_EQ(UnitBox(field)->currentText(), c.unitName) << c.pszCase;
        // Only validate() marks the box.
        EXPECT_FALSE(IsMarked(field)) << c.pszCase;
        EXPECT_EQ(field.validate(), c.fValidates) << c.pszCase;
        // validate() has to come after the unmarked check above, since it sets the mark itself
        // when the amount is invalid.
        EXPECT_EQ(IsMarked(field), !c.fValidates) << c.pszCase;
    }
}

TEST(DastrelAmountFieldTest, EveryAmountUpToTheMoneyMaximumReadsBackInEveryUnit) {
    for (const int unit : DastrelUnits::availableUnits()) {
        // The number box works in double, so the top of the range matters most: the maximum and
        // one base unit less differ only in the last decimal, where rounding would show first.
        for (const int64_t nAmount : {int64_t{1}, COIN, MAX_COIN_AMOUNT - 1, MAX_COIN_AMOUNT}) {
            DastrelAmountField field;
            field.setDisplayUnit(unit);
            field.setValue(nAmount);
            EXPECT_EQ(field.value(), nAmount) << unit << " " << nAmount;
            // The text alone carries the amount: set back into a fresh field, and
            // after a round through another unit.
            DastrelAmountField copy;
            copy.setDisplayUnit(unit);
            // The text carries no unit, so the copy needs the same unit before the text is set.
            copy.setText(field.text());
            EXPECT_EQ(copy.value(), nAmount) << unit << " " << nAmount;
            // Picks a different unit each time, relying on the three units being numbered 0 to 2.
            field.setDisplayUnit((unit + 1) % 3);
            field.setDisplayUnit(unit);
            EXPECT_EQ(field.value(), nAmount) << unit << " " << nAmount;
        }
    }
}

TEST(DastrelAmountFieldTest, TheUnitBoxNamesTheUnitsAndDescribesTheChosenOne) {
    DastrelAmountField field;
    QValueComboBox* box = UnitBox(field);
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->toolTip(), QStringLiteral("Quorvelles"));
    field.setDisplayUnit(DastrelUnits::mQVL);
    EXPECT_EQ(box->toolTip(), QStringLiteral("Milli-Quorvelles (1 / 1,000)"));
}

TEST(DastrelAmountFieldTest, TheValueIsTheUserPropertyAndEditsNotifyIt) {
    // A data widget mapper reads and writes a widget's user property when the mapping names no
    // other, so the binding below depends on this one being "value".
    const QMetaProperty property = DastrelAmountField::staticMetaObject.userProperty();
    ASSERT_TRUE(property.isValid());
    EXPECT_STREQ(property.name(), "value");
    EXPECT_EQ(property.notifySignal().methodSignature(), QByteArrayLiteral("textChanged()"));

    // The options dialog binds a fee field this way: the model's base units
    // show in the field, and an edit goes back on submit.
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), qint64{250000});
    DastrelAmountField field;
    QDataWidgetMapper mapper;
    mapper.setModel(&model);
    // With manual submit an edit stays in the field until submit() is called.
    mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper.addMapping(&field, 0);
    // Adding a mapping does not fill the field; moving to a row does. 250000 base units then show
    // as 0.00250000.
    mapper.toFirst();
    EXPECT_EQ(field.text(), QStringLiteral("0.00250000"));

    QSignalSpy spy(&field, &DastrelAmountField::textChanged);
    // Selecting first makes the typed text replace the old amount; "3,5" is then 3.5 QVL, or
    // 350000000 base units.
    SpinBox(field)->selectAll();
    QTest::keyClicks(SpinBox(field), QStringLiteral("3,5"));
    EXPECT_GT(spy.count(), 0);
    ASSERT_TRUE(mapper.submit());
    EXPECT_EQ(model.data(model.index(0, 0)).toLongLong(), 350000000);
}

TEST(DastrelAmountFieldTest, FocusGoesToTheSpinBoxAndClearsTheMark) {
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* field = new DastrelAmountField(&window);
    EXPECT_EQ(field->focusProxy(), SpinBox(*field));
    EXPECT_EQ(field->focusPolicy(), Qt::TabFocus);
    // The returned widget is the last one in the tab chain, to which a caller would link the next
    // field. Tab goes from the line edit straight to the number box, not to the outer field.
    EXPECT_EQ(field->chainTabOrder(before), SpinBox(*field));
    EXPECT_EQ(before->nextInFocusChain(), SpinBox(*field));

    field->setValid(false);
    // The window is never shown and cannot take real focus, so the event is sent by hand;
    // sendEvent() has it handled before it returns.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(SpinBox(*field), &focusIn);
    EXPECT_FALSE(IsMarked(*field));
}
