#pragma once
// The reader of the predicate format language (used by Predicate).
#include "Predicate.h"

namespace pf::predicate_parser {

Result<Predicate> parse(const QString &format, const QVariantList &arguments);

// Words that cannot be a key without a leading '#'.
bool isReservedWord(QStringView word);

// Deepest nesting of parentheses, braces and NOT the reader accepts.
inline constexpr int kMaxNesting = 200;

} // namespace pf::predicate_parser
