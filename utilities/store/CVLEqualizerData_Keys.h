#pragma once
// The stored keys of CVLEqualizerData, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLEqualizerData_ATTRIBUTES(X)                                                                                 \
    X(bypass, Bypass, Boolean, Stored, Plain)                                                                          \
    X(presetBasis, PresetBasis, String, Stored, Plain)                                                                 \
    X(presetMatches, PresetMatches, Boolean, Stored, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLEqualizerData_RELATIONSHIPS(X)                                                                              \
    X(cdForGlobalPlaybackEQ, CdForGlobalPlaybackEQ, CVLConfigData, globalPlaybackEQData, ToOne, Nullify, Plain)        \
    X(cdForGlobalLineEQ, CdForGlobalLineEQ, CVLConfigData, globalLineEQData, ToOne, Nullify, Plain)                    \
    X(mildForPlaybackEQ, MildForPlaybackEQ, CVLMediaItemLocalData, playbackEQ, ToOne, Nullify, Plain)                  \
    X(mildForLineEQ, MildForLineEQ, CVLMediaItemLocalData, lineEQ, ToOne, Nullify, Plain)                              \
    X(equalizerFilters, EqualizerFilters, CVLEqualizerFilterData, equalizer, OrderedToMany, Cascade, Reader)           \
    X(presetMedia, PresetMedia, CVLModelPractyxPreset, mediaEqData, ToOne, Nullify, Plain)                             \
    X(presetInput, PresetInput, CVLModelPractyxPreset, inputEqData, ToOne, Nullify, Plain)
