#pragma once
// The stored keys of CVLEqualizerFilterData, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLEqualizerFilterData_ATTRIBUTES(X)                                                                           \
    X(type, Type, Integer64, Stored, Plain)                                                                            \
    X(bypass, Bypass, Boolean, Stored, Plain)                                                                          \
    X(frequency, Frequency, Double, Stored, Plain)                                                                     \
    X(gain, Gain, Double, Stored, Plain)                                                                               \
    X(resonance, Resonance, Double, Stored, Plain)                                                                     \
    X(bandwidthOctaves, BandwidthOctaves, Double, Stored, Plain)                                                       \
    X(bandwidthUnits, BandwidthUnits, Integer64, Stored, Plain)                                                        \
    X(frequencyLocked, FrequencyLocked, Boolean, Stored, Plain)                                                        \
    X(gainLocked, GainLocked, Boolean, Stored, Plain)                                                                  \
    X(resonanceLocked, ResonanceLocked, Boolean, Stored, Plain)                                                        \
    X(bandwidthLocked, BandwidthLocked, Boolean, Stored, Plain)                                                        \
    X(indexAsNumber, IndexAsNumber, Integer64, Stored, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLEqualizerFilterData_RELATIONSHIPS(X)                                                                        \
    X(equalizer, Equalizer, CVLEqualizerData, equalizerFilters, ToOne, Nullify, Plain)                                 \
    X(preset, Preset, CVLEqualizerPreset, equalizerFilters, ToOne, Nullify, Plain)
