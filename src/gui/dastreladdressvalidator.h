// The validator of address input fields: drops blanks and zero-width
// characters that pasting brings along, and admits only the characters of the
// Base58 alphabet. Length and checksum are checked when the form is sent.
#pragma once

#include <QValidator>

class DastrelAddressValidator : public QValidator {
    Q_OBJECT

public:
    explicit DastrelAddressValidator(QObject* parent = nullptr);

    // Removes the dropped characters from input in place; Intermediate when
    // nothing is left, Invalid when a character outside the alphabet remains.
    // The cursor position is left alone.
    State validate(QString& input, int& pos) const override;
};
