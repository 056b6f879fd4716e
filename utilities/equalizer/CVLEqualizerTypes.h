#pragma once
// The numbers an equalizer band is described by: its filter types (those of
// the N-band unit, so a type is sent to the unit unchanged), where its
// frequency sits in the span it affects, the units its width is shown in, its
// change bits and its parameter numbers.
#include <cstdint>

enum CVLEqualizerFilterType : int32_t {
    CVLEqualizerFilterTypeParametric = 0,
    CVLEqualizerFilterTypeLowPass = 1,
    CVLEqualizerFilterTypeHighPass = 2,
    CVLEqualizerFilterTypeResonantLowPass = 3,
    CVLEqualizerFilterTypeResonantHighPass = 4,
    CVLEqualizerFilterTypeBandPass = 5,
    CVLEqualizerFilterTypeBandStop = 6,
    CVLEqualizerFilterTypeLowShelf = 7,
    CVLEqualizerFilterTypeHighShelf = 8,
    CVLEqualizerFilterTypeResonantLowShelf = 9,
    CVLEqualizerFilterTypeResonantHighShelf = 10,
    // Any stored type outside the list reads as this one: no filter of its own.
    CVLEqualizerFilterTypeUnknown = 11,
};

enum CVLEqualizerFilterJustification : int32_t {
    CVLEqualizerFilterJustificationCenter = 0,
    CVLEqualizerFilterJustificationLeft = 1,
    CVLEqualizerFilterJustificationRight = 2,
};

enum CVLEqualizerBandwidthUnits : int32_t {
    CVLEqualizerBandwidthUnitsHz = 0,
    CVLEqualizerBandwidthUnitsOctaves = 1,
    CVLEqualizerBandwidthUnitsQ = 2,
};

enum CVLEqualizerParameter : int32_t {
    CVLEqualizerParameterBypass = 0,
    CVLEqualizerParameterFrequency = 2,
    CVLEqualizerParameterBandwidth = 3,
    CVLEqualizerParameterOctaves = 4,
    CVLEqualizerParameterQ = 5,
    CVLEqualizerParameterGain = 6,
    CVLEqualizerParameterResonance = 7,
    CVLEqualizerParameterSampleRate = 8,
    CVLEqualizerParameterNone = 9,
};

// {min, max}
struct CVLRange {
    double min = 0;
    double max = 0;
    double length() const { return max - min; }
    bool operator==(const CVLRange &) const = default;
};

// The resonance a band keeps, whatever its design makes of it.
inline constexpr CVLRange kCVLEqualizerResonanceRange{0.05, 5.0};

// One point of a response curve: a frequency in Hz and the response there in
// dB. A negative frequency ends a list shorter than its room.
struct AudioUnitFrequencyResponseBin {
    double mFrequency = 0;
    double mMagnitude = 0;
};
