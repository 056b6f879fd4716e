#pragma once
// The stored keys of CVLModelEffectList, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLModelEffectList_ATTRIBUTES(X)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLModelEffectList_RELATIONSHIPS(X)                                                                            \
    X(mildMedia, MildMedia, CVLMediaItemLocalData, mediaEffects, ToOne, Nullify, Plain)                                \
    X(mildInput, MildInput, CVLMediaItemLocalData, inputEffects, ToOne, Nullify, Plain)                                \
    X(effects, Effects, CVLModelEffect, list, OrderedToMany, Cascade, Plain)
