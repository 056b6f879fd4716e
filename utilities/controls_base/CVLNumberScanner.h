#pragma once
// A scanner over what the user typed into a number or time field. Numbers
// use the decimal separator of the user's locale; white space and line ends
// before each token are skipped; texts compare without regard to case. Our
// own because units, a kilo letter and trailing text must be found after the
// number, which no locale parser of Qt reports.
#include <QChar>
#include <QString>
#include <QVariant>

class CVLNumberScanner {
public:
    // `decimalSeparator` empty: the user's locale's.
    explicit CVLNumberScanner(const QString &text, const QString &decimalSeparator = {});

    // True when nothing but white space is left.
    bool isAtEnd();
    // An optional sign, digits with an optional fraction (at least one digit)
    // and an optional exponent. A number too large for a double is no number:
    // the result is always finite. On failure nothing is consumed.
    bool scanDouble(double &value);
    // The text, ignoring case; nothing is consumed when it is not there.
    bool scanString(const QString &string);
    // Whether the last scanDouble failed on a number no double can hold: an
    // overflow, or "inf", "infinity" or "nan" (with or without a sign).
    [[nodiscard]] bool foundNonFiniteNumber() const { return m_nonFinite; }
    // A run of the characters, at least one; how many were read.
    qsizetype scanCharacters(const QString &characters);

    [[nodiscard]] qsizetype location() const { return m_pos; }

    // The user's decimal separator (the locale's, as the system formats 1.1).
    static QString userDecimalSeparator();

private:
    void skipWhiteSpace();
    [[nodiscard]] qsizetype digitsAt(qsizetype pos) const;

    QString m_text;
    QString m_decimal;
    qsizetype m_pos = 0;
    bool m_nonFinite = false;
};

// Whether a value is a number (booleans and every integer or floating-point
// kind; not a text that reads as one).
bool CVLIsNumberValue(const QVariant &value);

// The refusal of an entry that holds no number (or one no double can hold).
QString CVLNumericValueErrorText();
