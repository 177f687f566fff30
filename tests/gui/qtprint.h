// GoogleTest prints Qt texts as text, not as arrays of bytes.
#pragma once

#include <QString>

#include <ostream>

inline void PrintTo(const QString& str, std::ostream* os) {
    *os << '"' << str.toStdString() << '"';
}
