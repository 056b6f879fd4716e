#pragma once
// Times in seconds as text ("5s", "1:05", "1:02:05", "2d 03:04") and back.
// Which units show follows from the value and from three options that force
// leading zero units; seconds carry `precision` decimals and are dropped
// (rounded to the minute) once days show, unless asked to stay. Parsing reads
// one to three numbers separated by ":" from the right (seconds, minutes,
// hours), or a day count with its unit followed by up to three more.
#include "CVLFormatter.h"

#include <QString>
#include <memory>

class CVLTimeIntervalFormatter : public CVLFormatter {
    PF_KEY_TABLE
public:
    struct Range {
        double minimum = 0;
        double maximum = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };
    static constexpr Range kFullRange{-1.7976931348623157e308, 1.7976931348623157e308};

    CVLTimeIntervalFormatter();

    // Marks and playback positions: three decimals, minutes always shown.
    static std::shared_ptr<CVLTimeIntervalFormatter> marksAndPlayback();
    // Tenths of a second.
    static std::shared_ptr<CVLTimeIntervalFormatter> withTenths();

    // Remembers the value in lastFormattedTime; the text with units.
    QString stringForTimeInterval(double seconds, bool showAsNegative);
    QString stringForTimeInterval(double seconds);
    // The text itself. A value that is not finite has no text.
    [[nodiscard]] QString simpleStringForTimeValue(double seconds, bool showUnits, bool showAsNegative) const;

    // A value that is no number has no text; the formatter remembers what it
    // showed, so these change lastFormattedTime.
    [[nodiscard]] QString stringForObjectValue(const QVariant &value) const override;
    [[nodiscard]] QString editingStringForObjectValue(const QVariant &value) const override;
    // An empty entry gives the last formatted time.
    [[nodiscard]] bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const override;

    [[nodiscard]] quint64 precision() const { return m_precision; }
    void setPrecision(quint64 precision);
    [[nodiscard]] QString secondsFormat() const { return m_secondsFormat; }
    [[nodiscard]] bool showZeroMinutes() const { return m_showZeroMinutes; }
    void setShowZeroMinutes(bool on) { m_showZeroMinutes = on; }
    [[nodiscard]] bool showZeroHours() const { return m_showZeroHours; }
    void setShowZeroHours(bool on) { m_showZeroHours = on; }
    [[nodiscard]] bool showZeroDays() const { return m_showZeroDays; }
    void setShowZeroDays(bool on) { m_showZeroDays = on; }
    [[nodiscard]] bool showSecondsWhenDaysVisible() const { return m_showSecondsWhenDaysVisible; }
    void setShowSecondsWhenDaysVisible(bool on) { m_showSecondsWhenDaysVisible = on; }
    [[nodiscard]] bool showAsNegative() const { return m_showAsNegative; }
    void setShowAsNegative(bool on) { m_showAsNegative = on; }
    [[nodiscard]] QString dayString() const { return m_dayString; }
    void setDayString(const QString &text) { m_dayString = text; }
    [[nodiscard]] QString secondsUnit() const { return m_secondsUnit; }
    void setSecondsUnit(const QString &text) { m_secondsUnit = text; }
    [[nodiscard]] QString decimalString() const { return m_decimalString; }
    void setDecimalString(const QString &text) { m_decimalString = text; }
    [[nodiscard]] Range range() const { return m_range; }
    void setRange(Range range) { m_range = range; }
    [[nodiscard]] bool rangeCheck() const { return m_rangeCheck; }
    void setRangeCheck(bool on) { m_rangeCheck = on; }
    [[nodiscard]] double lastFormattedTime() const { return m_lastFormattedTime; }
    void setLastFormattedTime(double seconds) { m_lastFormattedTime = seconds; }

    static QString timeErrorText();

private:
    void remember(double seconds) const;

    quint64 m_precision = 0;
    QString m_secondsFormat;
    bool m_showZeroMinutes = false;
    bool m_showZeroHours = false;
    bool m_showZeroDays = false;
    bool m_showSecondsWhenDaysVisible = false;
    bool m_showAsNegative = false;
    QString m_dayString;
    QString m_secondsUnit;
    QString m_decimalString;
    Range m_range = kFullRange;
    bool m_rangeCheck = true;
    // Display is const for the field's sake, yet remembers what it showed.
    mutable double m_lastFormattedTime = 0;
};
