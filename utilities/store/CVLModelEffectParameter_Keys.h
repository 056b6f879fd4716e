#pragma once
// The stored keys of CVLModelEffectParameter, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLModelEffectParameter_ATTRIBUTES(X)                                                                          \
    X(paramKey, ParamKey, String, Stored, Plain)                                                                       \
    X(paramNumber, ParamNumber, Double, Stored, Plain)                                                                 \
    X(paramString, ParamString, String, Stored, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLModelEffectParameter_RELATIONSHIPS(X) X(effect, Effect, CVLModelEffect, params, ToOne, Nullify, Plain)
