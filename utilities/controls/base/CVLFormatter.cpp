/*
 * Gives a field plain text both ways when no subclass formats or parses, and runs each keystroke
 * of a QLineEdit past the formatter's partial check.
 */
#include "CVLFormatter.h"

QString CVLFormatter::stringForObjectValue(const QVariant &value) const
{
    return pf::isNilOrNull(value) ? QString() : value.toString();
}

QString CVLFormatter::editingStringForObjectValue(const QVariant &value) const
{
    return stringForObjectValue(value);
}

bool CVLFormatter::getObjectValue(QVariant &value, const QString &string, QString &) const
{
    value = string;
    return true;
}

bool CVLFormatter::isPartialStringValid(const QString &, QString &, QString &) const
{
    return true;
}

CVLFormatterValidator::CVLFormatterValidator(std::shared_ptr<CVLFormatter> formatter, QObject *parent)
    : QValidator(parent), m_formatter(std::move(formatter))
{
}

QValidator::State CVLFormatterValidator::validate(QString &input, int &pos) const
{
    if (!m_formatter)
        return Acceptable;
    QString replacement;
    QString errorText;
    if (m_formatter->isPartialStringValid(input, replacement, errorText))
        return Acceptable;
    // A refusal that offers a replacement still counts as acceptance: the text is swapped in place
    // and the cursor pulled back inside it, so position 5 in a two-character replacement becomes
    // 2.
    if (!replacement.isEmpty()) {
        input = replacement;
        pos = int(qMin<qsizetype>(pos, input.size()));
        return Acceptable;
    }
    return Invalid;
}
