#pragma once
// A range of a playback parameter, as controls and formatters clamp to it.
#include <QMetaType>

// A closed range of doubles.
struct CVLPlaybackParamsRange {
    double minimum = 0.0;
    double maximum = 0.0;
    friend bool operator==(const CVLPlaybackParamsRange &, const CVLPlaybackParamsRange &) = default;
};

// Range keys travel through key-value coding and bindings as this type.
Q_DECLARE_METATYPE(CVLPlaybackParamsRange)
