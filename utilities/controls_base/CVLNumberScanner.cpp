/*
 * Reads a number and the text after it from a string, step by step, from a position that the scan
 * calls share. Each scan skips white space first and moves past what it matched, so callers ask
 * for the parts in their order in the text and finish with isAtEnd to find leftovers. Numbers are
 * checked by hand with the chosen decimal separator, respelled for the C locale and converted
 * there.
 */
#include "CVLNumberScanner.h"

#include "CVLBundleStrings.h"

#include <QLocale>
#include <cmath>

CVLNumberScanner::CVLNumberScanner(const QString &text, const QString &decimalSeparator)
    : m_text(text), m_decimal(decimalSeparator.isEmpty() ? userDecimalSeparator() : decimalSeparator)
{
}

QString CVLNumberScanner::userDecimalSeparator()
{
    const QString separator = QLocale().decimalPoint();
    return separator.isEmpty() ? QStringLiteral(".") : separator;
}

void CVLNumberScanner::skipWhiteSpace()
{
    while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
        ++m_pos;
}

bool CVLNumberScanner::isAtEnd()
{
    // Skipping first means that trailing white space does not count as leftover text.
    skipWhiteSpace();
    return m_pos >= m_text.size();
}

qsizetype CVLNumberScanner::digitsAt(qsizetype pos) const
{
    qsizetype n = 0;
    while (pos + n < m_text.size()) {
        const QChar c = m_text.at(pos + n);
        // Only ASCII digits count, since they are copied unchanged into the text that the C locale
        // parses.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        ++n;
    }
    return n;
}

bool CVLNumberScanner::scanDouble(double &value)
{
    m_nonFinite = false;
    skipWhiteSpace();
    // The scan works on a copy of the position and stores it only on success, so a failed scan
    // consumes nothing but leading white space.
    qsizetype pos = m_pos;
    QString normal; // the number in the C locale's spelling
    if (pos < m_text.size() && (m_text.at(pos) == QLatin1Char('-') || m_text.at(pos) == QLatin1Char('+'))) {
        normal.append(m_text.at(pos));
        ++pos;
    }
    const QStringView rest = QStringView(m_text).mid(pos);
    // These spellings are refused before any digits are looked for, and the flag sets them apart
    // from text that is simply no number.
    if (rest.startsWith(QLatin1String("inf"), Qt::CaseInsensitive) ||
        rest.startsWith(QLatin1String("nan"), Qt::CaseInsensitive)) {
        m_nonFinite = true;
        return false;
    }
    const qsizetype whole = digitsAt(pos);
    normal.append(QStringView(m_text).mid(pos, whole));
    pos += whole;
    qsizetype fraction = 0;
    if (QStringView(m_text).mid(pos).startsWith(m_decimal)) {
        fraction = digitsAt(pos + m_decimal.size());
        // Digits may be missing on one side of the separator but not on both: with a dot, "5." and
        // ".5" are numbers and "." is not.
        if (fraction > 0 || whole > 0) {
            normal.append(QLatin1Char('.'));
            normal.append(QStringView(m_text).mid(pos + m_decimal.size(), fraction));
            pos += m_decimal.size() + fraction;
        }
    }
    if (whole == 0 && fraction == 0)
        return false;
    if (pos < m_text.size() && (m_text.at(pos) == QLatin1Char('e') || m_text.at(pos) == QLatin1Char('E'))) {
        qsizetype exp = pos + 1;
        const bool signed_ =
            exp < m_text.size() && (m_text.at(exp) == QLatin1Char('-') || m_text.at(exp) == QLatin1Char('+'));
        const qsizetype digits = digitsAt(exp + (signed_ ? 1 : 0));
        // An e without digits behind it is not an exponent and stays unread, so "3em" gives 3 and
        // leaves "em" for the units.
        if (digits > 0) {
            normal.append(QStringView(m_text).mid(pos, 1 + (signed_ ? 1 : 0) + digits));
            pos = exp + (signed_ ? 1 : 0) + digits;
        }
    }
    bool ok = false;
    const double parsed = QLocale::c().toDouble(normal, &ok);
    // Qt answers an overflow with infinity; an underflow comes back as zero.
    if (!std::isfinite(parsed)) {
        m_nonFinite = true;
        return false;
    }
    // The spelling has been checked above, so a failure that comes with zero is taken as an
    // underflow and accepted: "1e-400" reads as 0.
    if (!ok && parsed != 0.0)
        return false;
    value = parsed;
    m_pos = pos;
    return true;
}

bool CVLNumberScanner::scanString(const QString &string)
{
    if (string.isEmpty())
        return false;
    skipWhiteSpace();
    // Case is ignored, so "hz" matches the units "Hz"; without a match only white space has been
    // skipped.
    if (QStringView(m_text).mid(m_pos).startsWith(string, Qt::CaseInsensitive)) {
        m_pos += string.size();
        return true;
    }
    return false;
}

qsizetype CVLNumberScanner::scanCharacters(const QString &characters)
{
    skipWhiteSpace();
    qsizetype n = 0;
    // Any mix and number of the given characters is taken, but case counts, so a caller has to
    // list both forms of a letter.
    while (m_pos + n < m_text.size() && characters.contains(m_text.at(m_pos + n)))
        ++n;
    m_pos += n;
    return n;
}

QString CVLNumericValueErrorText()
{
    const QString key = QStringLiteral("Could not find a numeric value.");
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

bool CVLIsNumberValue(const QVariant &value)
{
    // The stored type decides, not whether a conversion would work: the string "12" is no number,
    // while a boolean is one. An invalid variant falls to the default branch.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}
