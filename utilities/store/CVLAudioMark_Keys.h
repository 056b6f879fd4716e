#pragma once
// The stored keys of CVLAudioMark, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
// A mark's values lie in this order: those the engine reads for every mark of
// a song it binds come first and together (time to the touch flag), so that
// binding a song reads a few lines of memory per mark rather than a kilobyte.
// A dictionary is applied in this order too, which keeps the one value of
// them that lies apart, the sorted index, after the short label: whether a
// short label is the default is judged against the index the mark had.
#define CVLAudioMark_ATTRIBUTES(X)                                                                                     \
    X(time, Time, Double, Stored, Plain)                                                                               \
    X(loopTime, LoopTime, Double, Stored, Plain)                                                                       \
    X(audioMarkType, AudioMarkType, Integer64, Stored, Plain)                                                          \
    X(delayTime, DelayTime, Double, Stored, Plain)                                                                     \
    X(loopRepeatCount, LoopRepeatCount, Integer64, Stored, Plain)                                                      \
    X(changeFlags, ChangeFlags, Integer64, Stored, Plain)                                                              \
    X(changeIncremental, ChangeIncremental, Integer64, Stored, Plain)                                                  \
    X(changePeriod, ChangePeriod, Double, Stored, Plain)                                                               \
    X(userTouchingAsNumber, UserTouchingAsNumber, Boolean, Transient, Plain)                                           \
    X(label, Label, String, Stored, Plain)                                                                             \
    X(shortLabel, ShortLabel, String, Stored, Plain)                                                                   \
    X(colorName, ColorName, String, Stored, Plain)                                                                     \
    X(textNote, TextNote, String, Stored, Plain)                                                                       \
    X(audioNoteURL, AudioNoteURL, String, Stored, Plain)                                                               \
    X(sortedIndex, SortedIndex, Integer64, Stored, Plain)                                                              \
    X(uuid, Uuid, String, Stored, Plain)                                                                               \
    X(changeFlagTempo, ChangeFlagTempo, Boolean, Transient, Plain)                                                     \
    X(changeFlagPitch, ChangeFlagPitch, Boolean, Transient, Plain)                                                     \
    X(changeFlagFilePan, ChangeFlagFilePan, Boolean, Transient, Plain)                                                 \
    X(changeFlagFileGain, ChangeFlagFileGain, Boolean, Transient, Plain)                                               \
    X(changeFlagLinePan, ChangeFlagLinePan, Boolean, Transient, Plain)                                                 \
    X(changeFlagLineGain, ChangeFlagLineGain, Boolean, Transient, Plain)                                               \
    X(changeIncrementalTempo, ChangeIncrementalTempo, Boolean, Transient, Plain)                                       \
    X(changeIncrementalPitch, ChangeIncrementalPitch, Boolean, Transient, Plain)                                       \
    X(audioMarkLabel, AudioMarkLabel, String, Transient, Plain)                                                        \
    X(audioMarkShortLabel, AudioMarkShortLabel, String, Transient, Plain)                                              \
    X(audioMarkLongLabel, AudioMarkLongLabel, String, Transient, Plain)                                                \
    X(uiKVOs, UiKVOs, Integer64, Transient, Plain)                                                                     \
    X(segueKVOs, SegueKVOs, Integer64, Transient, Plain)                                                               \
    X(engineKVOs, EngineKVOs, Integer64, Transient, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLAudioMark_RELATIONSHIPS(X)                                                                                  \
    X(mediaItemLocalData, MediaItemLocalData, CVLMediaItemLocalData, audioMark, ToOne, Nullify, Plain)                 \
    X(mildLoopA, MildLoopA, CVLMediaItemLocalData, loopAAudioMark, ToOne, Nullify, Plain)                              \
    X(mildLoopB, MildLoopB, CVLMediaItemLocalData, loopBAudioMark, ToOne, Nullify, Plain)                              \
    X(nextAudioMark, NextAudioMark, CVLAudioMark, previousAudioMark, ToOne, Nullify, Plain)                            \
    X(previousAudioMark, PreviousAudioMark, CVLAudioMark, nextAudioMark, ToOne, Nullify, Plain)                        \
    X(changePlaybackParams, ChangePlaybackParams, CVLPlaybackParams, audioMark, ToOne, Cascade, Plain)
