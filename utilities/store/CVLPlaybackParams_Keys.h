#pragma once
// The stored keys of CVLPlaybackParams, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLPlaybackParams_ATTRIBUTES(X)                                                                                \
    X(tempo, Tempo, Float, Stored, Plain)                                                                              \
    X(tempoNoRounding, TempoNoRounding, Float, Transient, Plain)                                                       \
    X(tempoTemporary, TempoTemporary, Float, Transient, Plain)                                                         \
    X(pitch, Pitch, Float, Stored, Plain)                                                                              \
    X(pitchNoRounding, PitchNoRounding, Float, Transient, Plain)                                                       \
    X(pitchTemporary, PitchTemporary, Float, Transient, Plain)                                                         \
    X(fileGain, FileGain, Float, Stored, Plain)                                                                        \
    X(fileGainDb, FileGainDb, Float, Transient, Plain)                                                                 \
    X(filePan, FilePan, Float, Stored, Plain)                                                                          \
    X(filePanMode, FilePanMode, Integer64, Stored, Plain)                                                              \
    X(fileMono, FileMono, Boolean, Stored, Plain)                                                                      \
    X(filePanModeCombined, FilePanModeCombined, Integer64, Transient, Plain)                                           \
    X(lineGain, LineGain, Float, Stored, Plain)                                                                        \
    X(lineGainDb, LineGainDb, Float, Transient, Plain)                                                                 \
    X(linePan, LinePan, Float, Stored, Plain)                                                                          \
    X(linePanMode, LinePanMode, Integer64, Stored, Plain)                                                              \
    X(lineMono, LineMono, Boolean, Stored, Plain)                                                                      \
    X(linePanModeCombined, LinePanModeCombined, Integer64, Transient, Plain)                                           \
    X(fileCCCState, FileCCCState, Integer64, Stored, Plain)                                                            \
    X(fileCCCFreq, FileCCCFreq, Float, Stored, Plain)                                                                  \
    X(fileCCCOctaves, FileCCCOctaves, Float, Stored, Plain)                                                            \
    X(stereoSeparationAttenuation, StereoSeparationAttenuation, Float, Stored, Plain)                                  \
    X(stereoSeparationPanCenter, StereoSeparationPanCenter, Float, Stored, Plain)                                      \
    X(stereoSeparationPanWidth, StereoSeparationPanWidth, Float, Stored, Plain)                                        \
    X(stereoSeparationLowFreq, StereoSeparationLowFreq, Float, Stored, Plain)                                          \
    X(stereoSeparationHighFreq, StereoSeparationHighFreq, Float, Stored, Plain)                                        \
    X(stereoSeparationMute, StereoSeparationMute, Boolean, Stored, Plain)                                              \
    X(stereoSeparationBypass, StereoSeparationBypass, Boolean, Stored, Plain)                                          \
    X(uiKVOs, UiKVOs, Integer64, Transient, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLPlaybackParams_RELATIONSHIPS(X)                                                                             \
    X(configDataAsDefaults, ConfigDataAsDefaults, CVLConfigData, defaultPlaybackParams, ToOne, Nullify, Plain)         \
    X(configDataAsGlobals, ConfigDataAsGlobals, CVLConfigData, globalPlaybackParams, ToOne, Nullify, Plain)            \
    X(mediaItemLocalData, MediaItemLocalData, CVLMediaItemLocalData, playbackParams, ToOne, Nullify, Plain)            \
    X(segueMILD, SegueMILD, CVLMediaItemLocalData, segueParams, ToOne, Nullify, Plain)                                 \
    X(audioMark, AudioMark, CVLAudioMark, changePlaybackParams, ToOne, Nullify, Plain)                                 \
    X(preset, Preset, CVLModelPractyxPreset, playbackParams, ToOne, Nullify, Plain)
