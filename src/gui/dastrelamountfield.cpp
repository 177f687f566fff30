/*
 * Keeps an amount as text in a spin box and converts it to and from base units through
 * DastrelUnits, using currentUnit. A change of unit runs through unitChanged, which reads the
 * amount in the old unit and writes it back in the new one, so the count of base units survives
 * the switch. Key and focus events of the spin box pass through eventFilter before the box sees
 * them.
 */
#include "gui/dastrelamountfield.h"

#include "gui/invalidstyle.h"
#include "gui/models/dastrelunits.h"
#include "gui/qvaluecombobox.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>

#include <cmath>

DastrelAmountField::DastrelAmountField(QWidget* parent)
    : QWidget(parent), amount(new QDoubleSpinBox(this)), unit(new QValueComboBox(this)) {
    // A point as decimal separator whatever the user's locale; the minimum
    // stays 0, so no negative amount can be typed.
    amount->setLocale(QLocale::c());
    amount->setDecimals(8);
    amount->installEventFilter(this);
    amount->setMaximumWidth(170);
    amount->setSingleStep(0.001);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(amount);
    unit->setModel(new DastrelUnits(this));
    layout->addWidget(unit);
    layout->addStretch(1);
    layout->setContentsMargins(0, 0, 0, 0);

    setFocusPolicy(Qt::TabFocus);
    // Focus given to the field lands in the spin box, whose FocusIn event then clears the red
    // mark.
    setFocusProxy(amount);

    connect(amount, &QDoubleSpinBox::textChanged, this, &DastrelAmountField::textChanged);
    connect(unit, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DastrelAmountField::unitChanged);
    // The unit box got its model before its signal was connected, so the first unit has to be
    // applied by hand.
    unitChanged(unit->currentIndex());
}

qint64 DastrelAmountField::value(bool* valid) const {
    int64_t nValue = 0;
    const bool fValid = DastrelUnits::parseAmount(currentUnit, text(), &nValue);
    if (valid) *valid = fValid;
    return fValid ? nValue : 0;
}

void DastrelAmountField::setValue(qint64 value) {
    // The unit's own text without group blanks reads back as the same number:
    // below the money maximum a double keeps every decimal the unit shows.
    setText(DastrelUnits::formatAmount(currentUnit, value).remove(QLatin1Char(' ')));
}

bool DastrelAmountField::validate() {
    const bool fValid = amount->value() != 0.0 && DastrelUnits::parseAmount(currentUnit, text());
    setValid(fValid);
    return fValid;
}

void DastrelAmountField::setValid(bool valid) {
    amount->setStyleSheet(valid ? QString() : QString::fromLatin1(STYLE_INVALID));
}

void DastrelAmountField::clear() {
    amount->clear();
    unit->setCurrentIndex(0);
}

void DastrelAmountField::setDisplayUnit(int newUnit) {
    unit->setValue(newUnit);
}

QWidget* DastrelAmountField::chainTabOrder(QWidget* prev) {
    QWidget::setTabOrder(prev, amount);
    return amount;
}

QString DastrelAmountField::text() const {
    const QString strText = amount->text();
    // Turns an empty string that is not null into a null one, so a caller can test with isNull.
    return strText.isEmpty() ? QString() : strText;
}

void DastrelAmountField::setText(const QString& text) {
    if (text.isEmpty())
        amount->clear();
    else
        amount->setValue(text.toDouble());
}

bool DastrelAmountField::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        setValid(true);
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Comma) {
            // Whatever the keyboard's habit, the decimal separator is a point.
            QKeyEvent periodEvent(event->type(), Qt::Key_Period, keyEvent->modifiers(), QStringLiteral("."),
                                  keyEvent->isAutoRepeat(), keyEvent->count());
            // The new event passes this filter again, but as a period, so it is not replaced
            // twice. Presses and releases are both swapped, which keeps them paired.
            QApplication::sendEvent(object, &periodEvent);
            return true;
        }
    }
    return QWidget::eventFilter(object, event);
}

void DastrelAmountField::unitChanged(int idx) {
    unit->setToolTip(unit->itemData(idx, Qt::ToolTipRole).toString());
    const int newUnit = unit->itemData(idx, DastrelUnits::UnitRole).toInt();

    bool fValid = false;
    // Read before currentUnit and the decimals change: the text still belongs to the old unit, and
    // fewer decimals would round it.
    const qint64 nCurrent = value(&fValid);
    currentUnit = newUnit;

    // Decimals and maximum are set before the amount goes back, because the spin box rounds and
    // caps what it is given. Three integer digits and two decimals, for example, would give a
    // maximum of 1000 - 0.01 = 999.99.
    amount->setDecimals(DastrelUnits::decimalPlaces(currentUnit));
    amount->setMaximum(std::pow(10.0, DastrelUnits::maxIntegerDigits(currentUnit)) -
                       std::pow(10.0, -amount->decimals()));
    amount->setSingleStep(currentUnit == DastrelUnits::uQVL ? 0.01 : 0.001);

    if (fValid)
        setValue(nCurrent);
    else
        setText(QString());
    setValid(true);
}
