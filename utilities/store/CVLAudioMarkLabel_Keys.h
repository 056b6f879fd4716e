#pragma once
// The stored keys of CVLAudioMarkLabel, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLAudioMarkLabel_ATTRIBUTES(X)                                                                                \
    X(label, Label, String, Stored, Plain)                                                                             \
    X(shortLabel, ShortLabel, String, Stored, Plain)                                                                   \
    X(colorName, ColorName, String, Stored, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLAudioMarkLabel_RELATIONSHIPS(X)                                                                             \
    X(configData, ConfigData, CVLConfigData, audioMarkLabels, ToOne, Nullify, Plain)
