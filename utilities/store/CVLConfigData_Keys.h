#pragma once
// The stored keys of CVLConfigData, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLConfigData_ATTRIBUTES(X)                                                                                    \
    X(audioQuality, AudioQuality, String, Stored, Plain)                                                               \
    X(delayedPlaybackEnabled, DelayedPlaybackEnabled, Boolean, Stored, Plain)                                          \
    X(delayedPlaybackTime, DelayedPlaybackTime, Double, Stored, Plain)                                                 \
    X(displayAudioMarksDuringPlayback, DisplayAudioMarksDuringPlayback, Boolean, Stored, Plain)                        \
    X(displayAudioMarkDisplayTime, DisplayAudioMarkDisplayTime, Double, Stored, Plain)                                 \
    X(displayAudioMarkLeadInTime, DisplayAudioMarkLeadInTime, Double, Stored, Plain)                                   \
    X(fadeInEnabled, FadeInEnabled, Boolean, Stored, Plain)                                                            \
    X(fadeInTime, FadeInTime, Double, Stored, Plain)                                                                   \
    X(fadeOutEnabled, FadeOutEnabled, Boolean, Stored, Plain)                                                          \
    X(fadeOutTime, FadeOutTime, Double, Stored, Plain)                                                                 \
    X(globalTempoPitch, GlobalTempoPitch, Boolean, Stored, Plain)                                                      \
    X(globalPlaybackGainPan, GlobalPlaybackGainPan, Boolean, Stored, Plain)                                            \
    X(globalPlaybackPanMode, GlobalPlaybackPanMode, Boolean, Stored, Plain)                                            \
    X(globalGainPan, GlobalGainPan, Boolean, Stored, Plain)                                                            \
    X(globalLinePanMode, GlobalLinePanMode, Boolean, Stored, Plain)                                                    \
    X(globalPlaybackEQ, GlobalPlaybackEQ, Boolean, Stored, Plain)                                                      \
    X(globalLineEQ, GlobalLineEQ, Boolean, Stored, Plain)                                                              \
    X(jumpBackwardSeconds, JumpBackwardSeconds, Double, Stored, Plain)                                                 \
    X(jumpForwardSeconds, JumpForwardSeconds, Double, Stored, Plain)                                                   \
    X(loopDelaySeconds, LoopDelaySeconds, Double, Stored, Plain)                                                       \
    X(lyricColorScheme, LyricColorScheme, String, Stored, Plain)                                                       \
    X(lyricFontSize, LyricFontSize, Double, Stored, Plain)                                                             \
    X(markSelectionMode, MarkSelectionMode, Integer64, Stored, Plain)                                                  \
    X(marksMediaViewPersistentID, MarksMediaViewPersistentID, Integer64, Stored, Plain)                                \
    X(megabytesOfDataToCache, MegabytesOfDataToCache, Double, Stored, Plain)                                           \
    X(mixerOutputGain, MixerOutputGain, Float, Stored, Plain)                                                          \
    X(nextTrackAfterStopAtEndOfSong, NextTrackAfterStopAtEndOfSong, Boolean, Stored, Plain)                            \
    X(playbackSelectedModalView, PlaybackSelectedModalView, Integer64, Stored, Plain)                                  \
    X(repeatPlaybackStartPointAsNumber, RepeatPlaybackStartPointAsNumber, Boolean, Stored, Plain)                      \
    X(restartPlaylistWhenReachEnd, RestartPlaylistWhenReachEnd, Boolean, Stored, Plain)                                \
    X(saveLastPlayedPosition, SaveLastPlayedPosition, Boolean, Stored, Plain)                                          \
    X(sharingFileName, SharingFileName, String, Stored, Plain)                                                         \
    X(skinName, SkinName, String, Stored, Plain)                                                                       \
    X(stopAtEndOfSong, StopAtEndOfSong, Boolean, Stored, Plain)                                                        \
    X(tunesSortOrder, TunesSortOrder, Integer64, Stored, Plain)                                                        \
    X(tunesSortOrderAscending, TunesSortOrderAscending, Boolean, Stored, Plain)                                        \
    X(allowSleepDuringPlayback, AllowSleepDuringPlayback, Integer64, Stored, Plain)                                    \
    X(updatedDefaultsModelVersion5, UpdatedDefaultsModelVersion5, Boolean, Stored, Plain)                              \
    X(updatedDefaultsModelVersion6, UpdatedDefaultsModelVersion6, Boolean, Stored, Plain)                              \
    X(updatedDefaultsModelVersion8, UpdatedDefaultsModelVersion8, Boolean, Stored, Plain)                              \
    X(updatedDefaultsModelVersion9, UpdatedDefaultsModelVersion9, Boolean, Stored, Plain)                              \
    X(updatedDefaultsModelVersion10, UpdatedDefaultsModelVersion10, Boolean, Stored, Plain)                            \
    X(updatedDefaultsModelVersion11, UpdatedDefaultsModelVersion11, Boolean, Stored, Plain)                            \
    X(updatedDefaultsModelVersion12, UpdatedDefaultsModelVersion12, Boolean, Stored, Plain)                            \
    X(didAddNewMarkLabelPresets, DidAddNewMarkLabelPresets, Boolean, Stored, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLConfigData_RELATIONSHIPS(X)                                                                                 \
    X(mediaItems, MediaItems, CVLMediaItemLocalData, configData, OrderedToMany, Nullify, Plain)                        \
    X(audioMarkLabels, AudioMarkLabels, CVLAudioMarkLabel, configData, OrderedToMany, Cascade, Plain)                  \
    X(equalizerPresets, EqualizerPresets, CVLEqualizerPreset, configData, OrderedToMany, Cascade, Plain)               \
    X(defaultPlaybackParams, DefaultPlaybackParams, CVLPlaybackParams, configDataAsDefaults, ToOne, Cascade, Plain)    \
    X(globalPlaybackParams, GlobalPlaybackParams, CVLPlaybackParams, configDataAsGlobals, ToOne, Cascade, Plain)       \
    X(globalPlaybackEQData, GlobalPlaybackEQData, CVLEqualizerData, cdForGlobalPlaybackEQ, ToOne, Cascade, Plain)      \
    X(globalLineEQData, GlobalLineEQData, CVLEqualizerData, cdForGlobalLineEQ, ToOne, Cascade, Plain)                  \
    X(tunes, Tunes, CVLMediaPlaylist, configDataTunes, ToOne, Cascade, Plain)                                          \
    X(playlists, Playlists, CVLMediaPlaylist, configDataPlaylists, ToOne, Cascade, Plain)                              \
    X(iTunesLists, ITunesLists, CVLMediaPlaylist, configDataITunesLists, ToOne, Cascade, Plain)
