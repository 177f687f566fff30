/*
 * Strips blanks from the input first and then tests what is left character by character, so a
 * pasted blank alone does not make an address invalid.
 */
#include "gui/dastreladdressvalidator.h"

namespace {

// isSpace does not cover the two zero-width code points, so they are tested by value.
bool IsDropped(QChar ch) {
    return ch == QChar(0x200B) || ch == QChar(0xFEFF) || ch.isSpace();
}

bool IsBase58(QChar ch) {
    const ushort c = ch.unicode();
    const bool fAlnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return fAlnum && c != '0' && c != 'O' && c != 'I' && c != 'l';
}

} // namespace

DastrelAddressValidator::DastrelAddressValidator(QObject* parent) : QValidator(parent) {}

QValidator::State DastrelAddressValidator::validate(QString& input, int& pos) const {
    Q_UNUSED(pos);
    for (int i = 0; i < input.size();) {
        if (IsDropped(input.at(i)))
            input.remove(i, 1);
        else
            ++i;
    }
    if (input.isEmpty()) return Intermediate;
    for (const QChar ch : input)
        if (!IsBase58(ch)) return Invalid;
    return Acceptable;
}
