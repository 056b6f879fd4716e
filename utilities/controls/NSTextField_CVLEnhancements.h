#pragma once

// Reading and writing a text field's text; none writes the empty text.

#include <QLabel>
#include <QLineEdit>
#include <QString>

#include <optional>

namespace NSTextField_CVLEnhancements {

QString text(const QLineEdit *field);
void setText(QLineEdit *field, const QString &text);
QString string(const QLineEdit *field);
void setString(QLineEdit *field, const std::optional<QString> &string);

// Labels are text fields that do not edit.
QString string(const QLabel *label);
void setString(QLabel *label, const std::optional<QString> &string);

} // namespace NSTextField_CVLEnhancements
