#pragma once
// The base of the value formatters of text fields: display text, editing
// text, parsing with an error text, and a check of a partial entry while it
// is typed. CVLFormatterValidator lets a QLineEdit ask the partial check.
#include "Object.h"

#include <QString>
#include <QValidator>
#include <QVariant>
#include <memory>

class CVLFormatter : public pf::Object {
public:
    // What a field shows for a value it does not edit.
    virtual QString stringForObjectValue(const QVariant &value) const;
    // What a field shows while it is edited; the display text by default.
    virtual QString editingStringForObjectValue(const QVariant &value) const;
    // Parses an entry. On refusal `errorText` says why (shown to the user).
    virtual bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const;
    // Whether a partial entry may stand while typing; a formatter may offer a
    // replacement in `newString` (empty: none).
    virtual bool isPartialStringValid(const QString &partialString, QString &newString, QString &errorText) const;
};

class CVLFormatterValidator : public QValidator {
public:
    explicit CVLFormatterValidator(std::shared_ptr<CVLFormatter> formatter, QObject *parent = nullptr);
    const std::shared_ptr<CVLFormatter> &formatter() const { return m_formatter; }
    // A keystroke the partial check refuses is not taken; whether the whole
    // entry parses is decided when it is committed, so an entry the formatter
    // refuses can stay in the field with its error shown.
    State validate(QString &input, int &pos) const override;

private:
    std::shared_ptr<CVLFormatter> m_formatter;
};
