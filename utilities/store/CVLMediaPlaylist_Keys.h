#pragma once
// The stored keys of CVLMediaPlaylist, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLMediaPlaylist_ATTRIBUTES(X)                                                                                 \
    X(name, Name, String, Stored, Reader)                                                                              \
    X(nameUpperCase, NameUpperCase, String, Stored, Reader)                                                            \
    X(playlistType, PlaylistType, Integer64, Stored, Plain)                                                            \
    X(persistentID, PersistentID, Integer64, Stored, Plain)                                                            \
    X(sortIndex, SortIndex, Integer64, Stored, Plain)                                                                  \
    X(mediaSortOrder, MediaSortOrder, Integer64, Stored, Plain)                                                        \
    X(mediaSortAscending, MediaSortAscending, Boolean, Stored, Plain)                                                  \
    X(childrenCount, ChildrenCount, Integer64, Transient, Writer)                                                      \
    X(depth, Depth, Integer64, Transient, Writer)                                                                      \
    X(isLeaf, IsLeaf, Boolean, Transient, Writer)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLMediaPlaylist_RELATIONSHIPS(X)                                                                              \
    X(configDataTunes, ConfigDataTunes, CVLConfigData, tunes, ToOne, Nullify, Plain)                                   \
    X(configDataPlaylists, ConfigDataPlaylists, CVLConfigData, playlists, ToOne, Nullify, Plain)                       \
    X(configDataITunesLists, ConfigDataITunesLists, CVLConfigData, iTunesLists, ToOne, Nullify, Plain)                 \
    X(mediaItems, MediaItems, CVLMediaItemLocalData, playlists, OrderedToMany, Nullify, Plain)                         \
    X(children, Children, CVLMediaPlaylist, parent, ToMany, Cascade, Reader)                                           \
    X(parent, Parent, CVLMediaPlaylist, children, ToOne, Nullify, Reader)
