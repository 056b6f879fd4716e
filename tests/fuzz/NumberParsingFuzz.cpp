// Whatever the user types into a number or time field either parses to a
// finite value inside the field's range or is refused with a reason; nothing
// crashes or hangs. The first byte picks the locale and the field's set-up.
#include "CVLNumberFormatter.h"
#include "CVLTimeIntervalFormatter.h"

#include <QLocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const QLocale &localeFor(uint8_t choice)
{
    static const QLocale locales[] = {QLocale(QLocale::C), QLocale(QLocale::German, QLocale::Germany),
                                      QLocale(QLocale::French, QLocale::France),
                                      QLocale(QLocale::Arabic, QLocale::Egypt)};
    return locales[choice % 4];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t setup = data[0];
    QLocale::setDefault(localeFor(setup));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    CVLNumberFormatter number;
    static const char *const units[] = {"", "Hz", "dB", "x"};
    number.setUnitsString(QString::fromLatin1(units[(setup >> 2) % 4]));
    number.setSupportsKilo(setup & 0x10);
    number.setRangeCheck(setup & 0x20);
    number.setRange({-10, 20000});
    QVariant value;
    QString error;
    if (number.getObjectValue(value, text, error)) {
        check(error.isEmpty());
        const double v = value.toDouble();
        check(std::isfinite(v));
        if (number.rangeCheck())
            check(v >= -10 && v <= 20000);
        (void)number.stringForObjectValue(value); // any text: only crashes count
    } else {
        check(!error.isEmpty());
    }

    CVLTimeIntervalFormatter time;
    time.setPrecision((setup >> 6) % 4);
    time.setRangeCheck(setup & 0x40);
    time.setRange({0, 600});
    time.setLastFormattedTime(5);
    QVariant seconds;
    QString timeError;
    const bool parsed = time.getObjectValue(seconds, text, timeError);
    check(parsed == timeError.isEmpty());
    check(std::isfinite(seconds.toDouble()));
    if (time.rangeCheck())
        check(seconds.toDouble() >= 0 && seconds.toDouble() <= 600);
    // Whatever parsed shows again as text.
    if (parsed)
        check(!time.stringForTimeInterval(seconds.toDouble()).isEmpty());
    return 0;
}
