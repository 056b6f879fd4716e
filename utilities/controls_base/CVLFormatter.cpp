/*
 * Gives a formatter permissive defaults (plain text conversion, entries accepted as they are) and
 * connects its partial check to Qt's validator protocol. The validator asks the check that sees
 * the cursor; by default that one asks the simpler check and puts in its replacement, so a
 * subclass can override either.
 */
#include "CVLFormatter.h"

#include <QPointer>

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

bool CVLFormatter::isPartialStringValid(QString &partialString, Selection &proposedSelection, QString &errorText) const
{
    QString replacement;
    if (isPartialStringValid(std::as_const(partialString), replacement, errorText))
        return true;
    if (!replacement.isEmpty()) {
        partialString = replacement;
        // A cursor behind the end of a shorter replacement moves to that end: at 5 with a
        // three-letter text it becomes 3.
        proposedSelection = {qMin(proposedSelection.location, partialString.size()), 0};
    }
    return false;
}

CVLFormatterValidator::CVLFormatterValidator(std::shared_ptr<CVLFormatter> formatter, QObject *parent)
    : QValidator(parent), m_formatter(std::move(formatter))
{
}

QValidator::State CVLFormatterValidator::validate(QString &input, int &pos) const
{
    if (!m_formatter)
        return Acceptable;
    QString proposed = input;
    CVLFormatter::Selection selection{qBound<qsizetype>(0, qsizetype(pos), input.size()), 0};
    const CVLFormatter::Selection typed = selection;
    QString errorText;
    if (m_formatter->isPartialStringValid(proposed, selection, errorText))
        return Acceptable;
    // Comparing with the state before the check tells a plain refusal from a correction, even one
    // that only moves the selection.
    if (proposed == input && selection == typed)
        return Invalid;
    input = proposed;
    const qsizetype start = qBound<qsizetype>(0, selection.location, input.size());
    const qsizetype length = qBound<qsizetype>(0, selection.length, input.size() - start);
    pos = int(start + length);
    // The line edit places its cursor after validating, so the selection is
    // made once it has (through its "selectAll" slot: this layer links no
    // widgets). A selection of part of the text leaves the cursor at its end.
    if (length > 0 && start == 0 && length == input.size() && parent())
        QMetaObject::invokeMethod(
            parent(),
            [field = QPointer<QObject>(parent()), text = input] {
                // The call is queued, so the field may be gone or hold newer text by now; either
                // way nothing is selected.
                if (field && field->property("text").toString() == text)
                    QMetaObject::invokeMethod(field, "selectAll");
            },
            Qt::QueuedConnection);
    return Acceptable;
}
