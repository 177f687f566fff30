/*
 * Turns plain numbers into texts and icon paths and keeps no state. The duration functions choose
 * a unit by size, drop the fraction and leave wording and plural to the lookup in Count.
 * NetworkWeightToUint64 yields the integer weight that ExpectedStakeSeconds takes, and the seconds
 * from there fit ExpectedTimeText.
 */
#include "gui/statustexts.h"

#include "core/uisignals.h"

#include <QCoreApplication>

#include <climits>
#include <cstdint>

namespace statustexts {

namespace {

// Marked for the translation tools here, translated where they are used.
const char* const HOURS = QT_TRANSLATE_N_NOOP("DastrelGUI", "%n hour(s)");
const char* const DAYS = QT_TRANSLATE_N_NOOP("DastrelGUI", "%n day(s)");
const char* const WEEKS = QT_TRANSLATE_N_NOOP("DastrelGUI", "%n week(s)");
const char* const SECONDS = QT_TRANSLATE_N_NOOP("DastrelGUI", "%n second(s)");
const char* const MINUTES = QT_TRANSLATE_N_NOOP("DastrelGUI", "%n minute(s)");

// The text with n, which is cut to the largest int.
QString Count(const char* pszText, uint64_t n) {
    // The number passed to translate replaces %n and selects the plural form; the parameter is an
    // int, hence the cut.
    return QCoreApplication::translate("DastrelGUI", pszText, nullptr,
                                       n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

} // namespace

QString TimeBehindText(int64_t nSecs) {
    // A negative time counts as 0 and reads as 0 hours.
    const uint64_t n = nSecs > 0 ? static_cast<uint64_t>(nSecs) : 0;
    // 172799 seconds still give 47 hours, 172800 give 2 days.
    if (n < 48 * 60 * 60) return Count(HOURS, n / (60 * 60));
    if (n < 14 * 24 * 60 * 60) return Count(DAYS, n / (24 * 60 * 60));
    return Count(WEEKS, n / (7 * 24 * 60 * 60));
}

QString ExpectedTimeText(uint64_t nSecs) {
    if (nSecs < 60) return Count(SECONDS, nSecs);
    if (nSecs < 60 * 60) return Count(MINUTES, nSecs / 60);
    if (nSecs < 24 * 60 * 60) return Count(HOURS, nSecs / (60 * 60));
    return Count(DAYS, nSecs / (24 * 60 * 60));
}

QString ConnectionIconPath(int nCount) {
    // Stays 4 from ten peers on; 3 peers give level 1, 6 give 2 and 9 give 3.
    int nLevel = 4;
    if (nCount <= 0)
        nLevel = 0;
    else if (nCount < 4)
        nLevel = 1;
    else if (nCount < 7)
        nLevel = 2;
    else if (nCount < 10)
        nLevel = 3;
    return QStringLiteral(":/icons/connect_%1").arg(nLevel);
}

QString MessageCaption(const QString& title, unsigned int nStyle) {
    QString strCaption = QCoreApplication::translate("DastrelGUI", "Quorvelle");
    QString strType = title;
    if (strType.isEmpty()) {
        // The style is compared as a whole value. One that equals none of the three adds no type,
        // and the caption is the bare program name.
        if (nStyle == MSG_ERROR)
            strType = QCoreApplication::translate("DastrelGUI", "Error");
        else if (nStyle == MSG_WARNING)
            strType = QCoreApplication::translate("DastrelGUI", "Warning");
        else if (nStyle == 0)
            strType = QCoreApplication::translate("DastrelGUI", "Information");
    }
    if (!strType.isEmpty()) strCaption += QStringLiteral(" - ") + strType;
    return strCaption;
}

uint64_t NetworkWeightToUint64(double dWeight) {
    // A cast of a value outside the range is undefined; the largest double
    // below 2^64 is the bound.
    if (!(dWeight > 0)) return 0;
    // The literal is 2^64, which a double holds exactly; every smaller positive value fits the
    // cast.
    if (dWeight >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(dWeight);
}

uint64_t ExpectedStakeSeconds(uint64_t networkWeight, uint64_t totalWeight) {
    // Multiplying first keeps the fraction of the ratio: weights 150 and 100 give 60 * 150 / 100 =
    // 90, while dividing first would give 60.
    return 60 * networkWeight / totalWeight;
}

} // namespace statustexts
