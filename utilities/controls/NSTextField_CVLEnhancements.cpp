/*
 * Reads and writes the text of line edits and labels through pointers that may be null: a null one
 * reads as an empty string and ignores writes, and an absent optional clears the text.
 */
#include "NSTextField_CVLEnhancements.h"

namespace NSTextField_CVLEnhancements {

QString text(const QLineEdit *field)
{
    return field ? field->text() : QString();
}

void setText(QLineEdit *field, const QString &text)
{
    if (field)
        field->setText(text);
}

QString string(const QLineEdit *field)
{
    return text(field);
}

void setString(QLineEdit *field, const std::optional<QString> &string)
{
    if (field)
        field->setText(string.value_or(QString()));
}

QString string(const QLabel *label)
{
    return label ? label->text() : QString();
}

void setString(QLabel *label, const std::optional<QString> &string)
{
    if (label)
        label->setText(string.value_or(QString()));
}

} // namespace NSTextField_CVLEnhancements
