#pragma once
// The reader of the predicate format language (used by Predicate).
#include "Predicate.h"

namespace pf::predicate_parser {

Result<Predicate> parse(const QString &format, const QVariantList &arguments);

// Words that cannot be a key without a leading '#'.
bool isReservedWord(QStringView word);

// Deepest nesting of parentheses, braces and NOT the reader accepts.
inline constexpr int kMaxNesting = 200;

// Longest format text the reader accepts (in UTF-16 units); longer texts are
// refused before any of it is read. Reading time and the parsed tree both
// grow in proportion to the text.
inline constexpr qsizetype kMaxFormatLength = 256 * 1024;

// The letter escapes of quoted text ("\n" for a line feed, ...), written by
// the printer and read by the reader; the reader also takes "\'" and "\uXXXX".
struct TextEscape {
    char16_t character;
    char16_t letter;
};
inline constexpr TextEscape kTextEscapes[] = {
    {u'"', u'"'}, {u'\\', u'\\'}, {u'\n', u'n'}, {u'\r', u'r'}, {u'\t', u't'},
};

} // namespace pf::predicate_parser
