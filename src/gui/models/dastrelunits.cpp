/*
 * Converts between whole base units and decimal text with integer and string steps, without
 * floating point, so nothing is rounded. The facts about each unit sit in one table that Info
 * looks up by id, for the static functions and the list model alike. Ids arrive as plain ints:
 * formatAmount and parseAmount reject a bad one, while the simple lookups fall back to the invalid
 * entry.
 */
#include "gui/models/dastrelunits.h"

#include <QStringList>

namespace {

// For a real unit nFactor must be 10 to the power nDecimals (100000 and 5 for mQVL), because
// formatting pads the remainder of a division by the factor to that many digits.
struct UnitInfo {
    const char* pszName;
    const char* pszDescription;
    int64_t nFactor;
    int nDecimals;
    int nIntegerDigits;
};

// The name of an invalid id stands for all its fields.
const UnitInfo unitInvalid{"???", "???", 100000000, 0, 0};

// The id is the array index, so the rows must stay in enum order. A new unit also needs
// isValidUnit and availableUnits extended.
const UnitInfo& Info(int unit) {
    static const UnitInfo units[] = {
        {"QVL", "Quorvelles", 100000000, 8, 8},
        {"mQVL", "Milli-Quorvelles (1 / 1,000)", 100000, 5, 11},
        {u8"\u03BCQVL", "Micro-Quorvelles (1 / 1,000,000)", 100, 2, 14},
    };
    if (!DastrelUnits::isValidUnit(unit)) return unitInvalid;
    return units[unit];
}

// The longest digit string toLongLong is handed; longer ones may not fit.
constexpr int MAX_PARSED_DIGITS = 18;

} // namespace

DastrelUnits::DastrelUnits(QObject* parent) : QAbstractListModel(parent), unitlist(availableUnits()) {}

QList<DastrelUnits::Unit> DastrelUnits::availableUnits() {
    return {QVL, mQVL, uQVL};
}

bool DastrelUnits::isValidUnit(int unit) {
    return unit == QVL || unit == mQVL || unit == uQVL;
}

QString DastrelUnits::unitName(int unit) {
    return QString::fromUtf8(Info(unit).pszName);
}

QString DastrelUnits::unitDescription(int unit) {
    return QString::fromUtf8(Info(unit).pszDescription);
}

int64_t DastrelUnits::unitFactor(int unit) {
    return Info(unit).nFactor;
}

int DastrelUnits::maxIntegerDigits(int unit) {
    return Info(unit).nIntegerDigits;
}

int DastrelUnits::decimalPlaces(int unit) {
    return Info(unit).nDecimals;
}

QString DastrelUnits::formatAmount(int unit, int64_t nAmount, bool fPlus) {
    if (!isValidUnit(unit)) return QString();
    const uint64_t nFactor = static_cast<uint64_t>(unitFactor(unit));
    const int nDecimals = decimalPlaces(unit);
    // The magnitude in unsigned arithmetic, so the most negative amount has one too.
    const uint64_t nMagnitude =
        nAmount < 0 ? 0 - static_cast<uint64_t>(nAmount) : static_cast<uint64_t>(nAmount);

    QString strWhole = QString::number(nMagnitude / nFactor);
    // Works from the right so earlier insertions do not shift later positions: "1234567" gets
    // blanks at 4 and then 1, giving "1 234 567". Stopping above 0 keeps "123" free of a leading
    // blank.
    for (int i = strWhole.size() - 3; i > 0; i -= 3)
        strWhole.insert(i, QLatin1Char(' '));

    // Restores the leading zeros the number lacks: a remainder of 5 in QVL becomes "00000005".
    QString strDecimals = QString::number(nMagnitude % nFactor).rightJustified(nDecimals, QLatin1Char('0'));
    int nTrailingZeros = 0;
    // Trims zeros but keeps two decimals: 150000000 in QVL ends as "1.50", and the two decimals of
    // uQVL are never cut.
    while (strDecimals.size() - nTrailingZeros > 2 &&
           strDecimals.at(strDecimals.size() - 1 - nTrailingZeros) == QLatin1Char('0'))
        ++nTrailingZeros;
    strDecimals.chop(nTrailingZeros);

    if (nAmount < 0)
        strWhole.prepend(QLatin1Char('-'));
    else if (fPlus && nAmount > 0)
        strWhole.prepend(QLatin1Char('+'));
    return strWhole + QLatin1Char('.') + strDecimals;
}

QString DastrelUnits::formatWithUnit(int unit, int64_t nAmount, bool fPlus) {
    return formatAmount(unit, nAmount, fPlus) + QLatin1Char(' ') + unitName(unit);
}

bool DastrelUnits::parseAmount(int unit, const QString& strValue, int64_t* pnOut) {
    if (!isValidUnit(unit) || strValue.isEmpty()) return false;
    const int nDecimals = decimalPlaces(unit);
    const QStringList parts = strValue.split(QLatin1Char('.'));
    if (parts.size() > 2) return false;
    const QString strWhole = parts.at(0);
    const QString strDecimals = parts.size() > 1 ? parts.at(1) : QString();
    if (strDecimals.size() > nDecimals) return false;

    // With the decimals filled to full width, the joined digits are the amount in base units:
    // "1.5" in mQVL gives "1" and "50000", so 150000.
    const QString strDigits = strWhole + strDecimals.leftJustified(nDecimals, QLatin1Char('0'));
    // The filled-up decimals count too, which leaves ten characters before the point in QVL.
    if (strDigits.size() > MAX_PARSED_DIGITS) return false;
    bool fOk = false;
    const qlonglong nValue = strDigits.toLongLong(&fOk);
    if (pnOut) *pnOut = nValue;
    return fOk;
}

int DastrelUnits::rowCount(const QModelIndex& parent) const {
    Q_UNUSED(parent);
    return unitlist.size();
}

QVariant DastrelUnits::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    // An invalid index has row -1 and ends here as well.
    if (row < 0 || row >= unitlist.size()) return QVariant();
    const Unit unit = unitlist.at(row);
    switch (role) {
    case Qt::EditRole:
    case Qt::DisplayRole:
        return unitName(unit);
    case Qt::ToolTipRole:
        return unitDescription(unit);
    case UnitRole:
        return static_cast<int>(unit);
    }
    return QVariant();
}
