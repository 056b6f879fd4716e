#pragma once
// The listening tool's tempo argument, as the program shows a tempo: the
// percent of the original speed ("75" or "75%": three quarters of it), or,
// with its sign, the change from it ("-25" is the same tempo, "+50" is 150 %).
// The answer is the player's tempo change in percent; a text that is not a
// number, or a tempo outside the player's range, is refused with the reason.
#include <QString>

#include <cmath>
#include <optional>

namespace playthrough {

struct TempoArgument {
    std::optional<double> change; // the player's tempo change, percent; none when refused
    QString refusal;
};

inline TempoArgument tempoChangeFromArgument(const QString &argument, double minimumChange, double maximumChange)
{
    QString text = argument.trimmed();
    if (text.endsWith(QLatin1Char('%')))
        text.chop(1);
    const bool signedChange = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return {std::nullopt, QStringLiteral("the tempo \"%1\" is not a number").arg(argument)};
    const double change = signedChange ? value : value - 100.0;
    if (change < minimumChange || change > maximumChange)
        return {std::nullopt, QStringLiteral("the tempo %1 is out of range: %2 % to %3 % of the original speed "
                                             "(a change of %4 to +%5)")
                                  .arg(argument)
                                  .arg(100.0 + minimumChange)
                                  .arg(100.0 + maximumChange)
                                  .arg(minimumChange)
                                  .arg(maximumChange)};
    return {change, QString()};
}

} // namespace playthrough
