#pragma once
// The stored keys of CVLModelEffect, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLModelEffect_ATTRIBUTES(X)                                                                         \
    X(type, Type, Integer64, Stored, Plain)                                                                  \
    X(uuid, Uuid, String, Stored, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLModelEffect_RELATIONSHIPS(X)                                                                      \
    X(presetMedia, PresetMedia, CVLModelPractyxPreset, mediaEnabledEffects, ToOne, Nullify, Plain)           \
    X(presetInput, PresetInput, CVLModelPractyxPreset, inputEnabledEffects, ToOne, Nullify, Plain)           \
    X(list, List, CVLModelEffectList, effects, ToOne, Nullify, Plain)                                        \
    X(params, Params, CVLModelEffectParameter, effect, ToMany, Cascade, Plain)
