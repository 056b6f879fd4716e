#pragma once
// A change of tempo, in the three units the layers speak: the percent the user
// sets (0 as recorded, +25 a quarter faster, -50 half speed), the playback rate
// (1.25, 0.5) and the stretcher's time factor (output time per input time:
// 0.8, 2). Every conversion between them and every clamp of a tempo goes
// through here, so that the layers cannot disagree on a formula or a bound.
#include <algorithm>
#include <cmath>

namespace pf {

// A range of tempo changes in percent.
struct TempoRange {
    double minPercent;
    double maxPercent;

    friend constexpr bool operator==(const TempoRange &, const TempoRange &) = default;
};

class TempoChange {
public:
    // The whole range the stretcher processes (the best quality plays all of
    // it), and the narrower one of the lighter quality.
    static constexpr TempoRange kFullRange{-95.0, 300.0};
    static constexpr TempoRange kLightRange{-70.0, 150.0};

    constexpr TempoChange() = default;
    [[nodiscard]] static constexpr TempoChange fromPercent(double percent) { return TempoChange(percent); }
    [[nodiscard]] static constexpr TempoChange fromRate(double rate) { return TempoChange(rate * 100.0 - 100.0); }

    [[nodiscard]] constexpr double percent() const { return m_percent; }
    [[nodiscard]] constexpr double rate() const { return (m_percent + 100.0) / 100.0; }
    [[nodiscard]] constexpr double timeFactor() const { return 1.0 / rate(); }

    // The change brought into `range`; a value that is not a number plays as recorded.
    [[nodiscard]] TempoChange clampedTo(const TempoRange &range) const
    {
        if (std::isnan(m_percent))
            return {};
        return TempoChange(std::clamp(m_percent, range.minPercent, range.maxPercent));
    }

    // The time factors of the full range's ends.
    [[nodiscard]] static constexpr double minTimeFactor() { return fromPercent(kFullRange.maxPercent).timeFactor(); }
    [[nodiscard]] static constexpr double maxTimeFactor() { return fromPercent(kFullRange.minPercent).timeFactor(); }
    // A time factor brought into the full range; one that is not a number (or
    // infinite) plays as recorded.
    [[nodiscard]] static double clampTimeFactor(double factor)
    {
        if (!std::isfinite(factor))
            return 1.0;
        return std::clamp(factor, minTimeFactor(), maxTimeFactor());
    }

    friend constexpr bool operator==(const TempoChange &, const TempoChange &) = default;

private:
    explicit constexpr TempoChange(double percent) : m_percent(percent) {}

    double m_percent = 0.0;
};

} // namespace pf
