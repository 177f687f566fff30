// The display units of amounts (QVL, mQVL, μQVL): their names, sizes and the
// locale-free texts every amount shown or typed in the GUI goes through; also a
// list model of the units for the unit combo boxes.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

class DastrelUnits : public QAbstractListModel {
    Q_OBJECT

public:
    explicit DastrelUnits(QObject* parent = nullptr);

    // The ids are what the options model stores.
    enum Unit {
        QVL = 0,
        mQVL = 1,
        uQVL = 2,
    };
    // The unit id of a row, as an int.
    static constexpr int UnitRole = Qt::UserRole;

    static QList<Unit> availableUnits();
    static bool isValidUnit(int unit);
    // "???" for an id that is not a unit.
    static QString unitName(int unit);
    static QString unitDescription(int unit);
    // Base units per unit.
    static int64_t unitFactor(int unit);
    // Digits an amount can need before the point.
    static int maxIntegerDigits(int unit);
    static int decimalPlaces(int unit);

    // "1 234.50": the whole part grouped by blanks, a point, two to the unit's
    // decimal count of decimals; "-" for negative amounts, "+" for positive ones
    // when fPlus. The null text for an invalid unit.
    static QString formatAmount(int unit, int64_t nAmount, bool fPlus = false);
    // formatAmount's text, a blank and the unit's name.
    static QString formatWithUnit(int unit, int64_t nAmount, bool fPlus = false);
    // Reads "digits[.decimals]" (no group blanks) into base units; false for an
    // invalid unit, an empty text, more than one point, too many decimals, more
    // than 18 digits or digits that do not convert. Once the text has the right
    // shape, *pnOut gets the converted value (0 when the digits do not convert).
    static bool parseAmount(int unit, const QString& strValue, int64_t* pnOut = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display and edit role: the name; tool tip: the description; UnitRole: the id.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Unit> unitlist;
};
