#pragma once
// Formatters of text fields whose value is a string: they show the string
// unchanged and check or shape what the user types. And the named delays
// that menus of delays offer.
#include "CVLFormatter.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

// The field holds only the last character typed, selected, so that the next
// key press replaces it.
class CVLTakeLastCharacterEnteredStringFormatter : public CVLFormatter {
public:
    using CVLFormatter::isPartialStringValid;
    [[nodiscard]] bool isPartialStringValid(QString &partialString, Selection &proposedSelection,
                                            QString &errorText) const override;
};

// Refuses an empty entry (a blank one is not empty).
class CVLNonNilStringFormatter : public CVLFormatter {
public:
    [[nodiscard]] bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const override;
    static QString emptyErrorText();
};

// Refuses file names with control characters; the class operations turn
// names into safe stored names and back into names to show.
class CVLFileNameFormatter : public CVLFormatter {
public:
    using CharacterSet = std::function<bool(char32_t)>;

    [[nodiscard]] bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const override;
    // Control characters (general category Cc); format characters such as
    // the joiner inside an emoji are kept.
    [[nodiscard]] const CharacterSet &controlCharacterSet() const;
    void setControlCharacterSet(CharacterSet set) { m_controlCharacterSet = std::move(set); }

    // "/" becomes ":", then every control character a space; null stays null.
    static QString validFileNameFromString(const QString &string);
    // ":" becomes "/"; null stays null.
    static QString displayFileNameFromFileName(const QString &fileName);
    static QString controlCharacterErrorText();

private:
    mutable CharacterSet m_controlCharacterSet;
};

// Refuses an edit longer than the limit, counted in visible characters (a
// composed sequence such as an emoji or a letter with marks is one).
class CVLMaxNumberOfCharactersStringFormatter : public CVLFormatter {
    PF_KEY_TABLE
public:
    static constexpr quint64 kUnlimited = 4294967295u;

    using CVLFormatter::isPartialStringValid;
    [[nodiscard]] bool isPartialStringValid(QString &partialString, Selection &proposedSelection,
                                            QString &errorText) const override;
    // kUnlimited until set; nil sets it back.
    [[nodiscard]] QVariant maxStringLength() const { return m_maxStringLength; }
    void setMaxStringLength(const QVariant &length) { m_maxStringLength = length; }

private:
    QVariant m_maxStringLength;
};

// A named choice of delay.
class CVLDelayOption : public pf::Object {
    PF_KEY_TABLE
public:
    static std::shared_ptr<CVLDelayOption> optionWithName(const QString &name, double interval);

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    [[nodiscard]] double timeout() const { return m_timeout; }
    void setTimeout(double seconds) { m_timeout = seconds; }

private:
    QString m_name;
    double m_timeout = 0;
};
