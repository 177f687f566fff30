// The main window's status texts that depend only on numbers: how far the
// chain is behind, how often a stake is expected, which connection icon a
// peer count shows, and the caption of a core message.
#pragma once

#include <QString>

#include <cstdint>

namespace statustexts {

// Below 48 hours in hours, below 14 days in days, else in weeks (rounded down).
QString TimeBehindText(int64_t nSecs);
// Below a minute in seconds, then minutes, hours, days (rounded down).
QString ExpectedTimeText(uint64_t nSecs);
// ":/icons/connect_0" for none up to ":/icons/connect_4" for ten and more.
QString ConnectionIconPath(int nCount);
// "Quorvelle", with " - " and the title or the style's message type when there is one.
QString MessageCaption(const QString& title, unsigned int nStyle);
// The network's stake weight as an unsigned integer: below 0 or not a number
// gives 0, beyond the type's range its largest value.
uint64_t NetworkWeightToUint64(double dWeight);
// Seconds until a reward is expected: 60 x networkWeight / totalWeight in
// unsigned 64-bit arithmetic; totalWeight must not be 0.
uint64_t ExpectedStakeSeconds(uint64_t networkWeight, uint64_t totalWeight);

} // namespace statustexts
