#pragma once
// The stored keys of CVLEqualizerPreset, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLEqualizerPreset_ATTRIBUTES(X)                                                                               \
    X(name, Name, String, Stored, Plain)                                                                               \
    X(nameLocalized, NameLocalized, String, Transient, Writer)                                                         \
    X(details, Details, String, Stored, Plain)                                                                         \
    X(detailsLocalized, DetailsLocalized, String, Transient, Writer)                                                   \
    X(modifiable, Modifiable, Boolean, Stored, Plain)                                                                  \
    X(advanced, Advanced, Boolean, Stored, Plain)                                                                      \
    X(image, Image, Binary, Stored, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLEqualizerPreset_RELATIONSHIPS(X)                                                                            \
    X(configData, ConfigData, CVLConfigData, equalizerPresets, ToOne, Nullify, Plain)                                  \
    X(equalizerFilters, EqualizerFilters, CVLEqualizerFilterData, preset, OrderedToMany, Cascade, Reader)
