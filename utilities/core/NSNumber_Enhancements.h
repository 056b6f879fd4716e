#pragma once
// Nil-safe numeric comparisons; an invalid QVariant is a missing number.
#include <QVariant>

namespace NSNumber_Enhancements {

// number:isEqualToNumber: — two missing numbers are equal; 1, 1.0 and true are equal.
bool number(const QVariant &a, const QVariant &b);

// Whether the two values as doubles differ by at most `tolerance`.
bool isWithin(const QVariant &self, double tolerance, const QVariant &other);

} // namespace NSNumber_Enhancements
