#pragma once
// Readable texts in test failures. One definition for every test file: a
// second one in a unit that shares a unity batch would clash with it.
#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
