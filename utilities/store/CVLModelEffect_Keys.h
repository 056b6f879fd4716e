#pragma once
// The stored keys of CVLModelEffect, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLModelEffect_ATTRIBUTES(X)                                                                                   \
    X(type, Type, Integer64, Stored, Plain)                                                                            \
    X(uuid, Uuid, String, Stored, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
// An effect can be switched on by several presets of its song at once, so the
// presets that enable it are a set too.
#define CVLModelEffect_RELATIONSHIPS(X)                                                                                \
    X(presetMedia, PresetMedia, CVLModelPractyxPreset, mediaEnabledEffects, ToMany, Nullify, Plain)                    \
    X(presetInput, PresetInput, CVLModelPractyxPreset, inputEnabledEffects, ToMany, Nullify, Plain)                    \
    X(list, List, CVLModelEffectList, effects, ToOne, Nullify, Plain)                                                  \
    X(params, Params, CVLModelEffectParameter, effect, ToMany, Cascade, Plain)
