#pragma once
// The stored keys of CVLModelPractyxPreset, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLModelPractyxPreset_ATTRIBUTES(X)                                                                            \
    X(uuid, Uuid, String, Stored, Plain)                                                                               \
    X(name, Name, String, Stored, Plain)                                                                               \
    X(buttonIndex, ButtonIndex, Integer64, Stored, Plain)                                                              \
    X(buttonName, ButtonName, String, Transient, Writer)                                                               \
    X(backgroundColorName, BackgroundColorName, String, Stored, Plain)                                                 \
    X(holdDown, HoldDown, Boolean, Stored, Plain)                                                                      \
    X(setTempo, SetTempo, Boolean, Stored, Plain)                                                                      \
    X(setPitch, SetPitch, Boolean, Stored, Plain)                                                                      \
    X(setMediaGainPan, SetMediaGainPan, Boolean, Stored, Plain)                                                        \
    X(setInputGainPan, SetInputGainPan, Boolean, Stored, Plain)                                                        \
    X(setMediaEq, SetMediaEq, Boolean, Stored, Plain)                                                                  \
    X(setInputEq, SetInputEq, Boolean, Stored, Plain)                                                                  \
    X(setMediaEffects, SetMediaEffects, Boolean, Stored, Plain)                                                        \
    X(setInputEffects, SetInputEffects, Boolean, Stored, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLModelPractyxPreset_RELATIONSHIPS(X)                                                                         \
    X(mild, Mild, CVLMediaItemLocalData, presets, ToOne, Nullify, Plain)                                               \
    X(mediaEqData, MediaEqData, CVLEqualizerData, presetMedia, ToOne, Cascade, Plain)                                  \
    X(inputEqData, InputEqData, CVLEqualizerData, presetInput, ToOne, Cascade, Plain)                                  \
    X(playbackParams, PlaybackParams, CVLPlaybackParams, preset, ToOne, Cascade, Plain)                                \
    X(mediaEnabledEffects, MediaEnabledEffects, CVLModelEffect, presetMedia, ToMany, Nullify, Plain)                   \
    X(inputEnabledEffects, InputEnabledEffects, CVLModelEffect, presetInput, ToMany, Nullify, Plain)
