/*
 * Shows validity through the style sheet and remembers it in a flag; editing, clearing and
 * focusing all reset it through setValid.
 */
#include "gui/qvalidatedlineedit.h"

#include "gui/invalidstyle.h"

QValidatedLineEdit::QValidatedLineEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &QValidatedLineEdit::markValid);
}

void QValidatedLineEdit::setValid(bool validIn) {
    // An unchanged state returns early, which spares a style sheet update at each keystroke.
    if (validIn == valid) return;
    setStyleSheet(validIn ? QString() : QString::fromLatin1(STYLE_INVALID));
    valid = validIn;
}

void QValidatedLineEdit::markValid() {
    setValid(true);
}

void QValidatedLineEdit::clear() {
    setValid(true);
    QLineEdit::clear();
}

void QValidatedLineEdit::focusInEvent(QFocusEvent* event) {
    setValid(true);
    QLineEdit::focusInEvent(event);
}
