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
    [[nodiscard]] virtual QString stringForObjectValue(const QVariant &value) const;
    // What a field shows while it is edited; the display text by default.
    [[nodiscard]] virtual QString editingStringForObjectValue(const QVariant &value) const;
    // Parses an entry. On refusal `errorText` says why (shown to the user).
    [[nodiscard]] virtual bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const;
    // Whether a partial entry may stand while typing; a formatter may offer a
    // replacement in `newString` (empty: none).
    [[nodiscard]] virtual bool isPartialStringValid(const QString &partialString, QString &newString,
                                                    QString &errorText) const;

    // A selection in a text: where it starts and how many code units it spans
    // (none: a cursor).
    struct Selection {
        qsizetype location = 0;
        qsizetype length = 0;
        friend bool operator==(const Selection &, const Selection &) = default;
    };
    // The partial check that sees the proposed selection (after a keystroke:
    // the cursor just behind what was typed). A refusal may replace the text
    // and the selection; a refusal that changes neither keeps the keystroke
    // out. By default the check above, its replacement put in with the cursor
    // where it was.
    [[nodiscard]] virtual bool isPartialStringValid(QString &partialString, Selection &proposedSelection,
                                                    QString &errorText) const;
};

class CVLFormatterValidator : public QValidator {
public:
    explicit CVLFormatterValidator(std::shared_ptr<CVLFormatter> formatter, QObject *parent = nullptr);
    [[nodiscard]] const std::shared_ptr<CVLFormatter> &formatter() const { return m_formatter; }
    // A keystroke the partial check refuses is not taken; whether the whole
    // entry parses is decided when it is committed, so an entry the formatter
    // refuses can stay in the field with its error shown. A replacement with
    // the whole text selected is selected in the line edit the validator
    // belongs to (its parent).
    [[nodiscard]] State validate(QString &input, int &pos) const override;

private:
    std::shared_ptr<CVLFormatter> m_formatter;
};
